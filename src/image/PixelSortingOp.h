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
// each line, then a merge sort orders each line whole by (run, brightness, position), a pass per
// doubling of the sorted blocks. Rows first, then columns, when both directions are on; with
// neither the image is left as it is.
class PixelSorter {
public:
    explicit PixelSorter(Adapter& adapter);
    ~PixelSorter();
    bool Ready() const;
    // Source into destination (same size) over region; false when nothing was drawn.
    bool Run(GpuResource& source, GpuResource& destination, const Region& region, const PixelSortingSettings& s);
    // The rank path instead of the merge sort: every pixel of a run counts the pixels that sort
    // before it, a read per pixel of its run (the baseline the merge sort is measured against).
    void ForceRankPath(bool on) { forceRankPath_ = on; }

private:
    static bool Covers(const GpuResource& texture, const Region& region);
    void Copy(GpuResource& from, GpuResource& to);
    void Step(GpuResource& from, GpuResource& to, const Region& region, const PixelSortingSettings& s, bool horizontal);
    GpuResource& Work(int i, uint32_t width, uint32_t height);
    GpuResource* Runs(uint32_t pixels);
    bool KeyTextures(uint32_t length, uint32_t lines);

    Adapter& adapter_;
    std::unique_ptr<ShaderProgram> range_, sort_, keys_, merge_, place_, copy_;
    bool forceRankPath_ = false;
    std::unique_ptr<GpuResource> runs_;
    uint32_t runsCapacity_ = 0;
    std::unique_ptr<GpuResource> keyTextures_[2];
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
