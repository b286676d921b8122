#pragma once
#include <memory>

#include "graph/Function.h"
#include "graph/Operator.h"

class Adapter;
class GpuResource;
class ShaderProgram;

struct PixelSortingSettings {
    float blackVal = 0.1f;
    bool horizontal = true;
    bool vertical = false;
    bool invertSort = false;
    bool useColorAverage = true;
    int mode = 0;  // 0 "Black", 1 "White"
};

// Sorts runs of pixels along rows and/or columns on the GPU: a range program finds the runs of
// each line, a sort program places every pixel of a run at its rank. Rows first, then columns,
// when both directions are on; with neither the image is left as it is.
class PixelSorter {
public:
    explicit PixelSorter(Adapter& adapter);
    ~PixelSorter();
    bool Ready() const;
    // Source into destination (same size) over region; false when nothing was drawn.
    bool Run(GpuResource& source, GpuResource& destination, const Region& region, const PixelSortingSettings& s);

private:
    void Copy(GpuResource& from, GpuResource& to);
    void Step(GpuResource& from, GpuResource& to, const Region& region, const PixelSortingSettings& s, bool horizontal);
    GpuResource& Work(int i, uint32_t width, uint32_t height);
    GpuResource* Runs(uint32_t pixels);

    Adapter& adapter_;
    std::unique_ptr<ShaderProgram> range_, sort_, copy_;
    std::unique_ptr<GpuResource> runs_;
    uint32_t runsCapacity_ = 0;
    std::unique_ptr<GpuResource> work_[2];
};

class PixelSortingOp : public Operator {
public:
    PixelSortingOp();
    class PixelSortingFunction : public Function {
    public:
        PixelSortingFunction();
        ~PixelSortingFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        std::unique_ptr<PixelSorter> sorter_;
    };
};
