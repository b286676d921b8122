#pragma once
#include <memory>
#include <string>

#include "graph/Operator.h"
#include "graph/RenderContext.h"

class GpuResource;
class ShaderProgram;

// Draws the transparent meshes of its scene forward, alpha-blended and depth-tested against the
// opaque depth, into an intermediate image at "Screen %" of the region, then blends that image
// over "ImageIn".
class TransparencyPassOp : public Operator {
public:
    TransparencyPassOp();

    class TransparencyFunction : public Function {
    public:
        TransparencyFunction();
        ~TransparencyFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

        GpuResource* Intermediate() const { return intermediate_.get(); }

    private:
        // What a shader may read of the scene behind the transparent surfaces.
        struct SceneBehind {
            GpuResource* environment = nullptr;
            GpuResource* image = nullptr;
            GpuResource* depth = nullptr;
            Region imageRegion{}, depthRegion{};
        };
        // Binds them (null: unbinds them) for the pass's program and its instanced variant.
        void BindInputs(const SceneBehind* behind, const RenderContext& ctx);

        std::unique_ptr<ShaderProgram> program_;
        std::unique_ptr<GpuResource> intermediate_;
        std::unique_ptr<GpuResource> scaledDepth_;
        std::unique_ptr<GpuResource> depthCopy_;
        std::string path_;
        bool loaded_ = false;
    };
};

// The region scaled by s in [0, 1]: each edge coordinate multiplied and truncated.
struct Region;
Region ScaleRegion(const Region& region, float s);
