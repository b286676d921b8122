#pragma once
#include <memory>

#include "graph/Operator.h"
#include "simulation/SimulationSupport.h"

class GpuResource;

// Draws the fluids of its scene (SPH operators, which under it hand over their particles instead
// of drawing sprites) as one liquid surface over "ImageIn": particles splatted as spheres into a
// depth and a thickness image at "Screen %" of the region, the depth smoothed by a bilateral
// filter "Smoothing" metres wide, then shaded with normals from that depth: the image behind
// refracted and absorbed over the thickness ("Absorption" per metre, "Color" scattered back),
// the environment the lighting used reflected by Fresnel, a highlight of the first directional
// light. The surface's depth goes into the chain's depth target, so later passes see it.
class FluidSurfaceOp : public Operator {
public:
    FluidSurfaceOp();

    class FluidSurfaceFunction : public Function {
    public:
        FluidSurfaceFunction();
        ~FluidSurfaceFunction() override;
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

        // Testing: the smoothed view depth (R32F, kNoFluid where there is none) and thickness in
        // metres of the last frame, at the intermediate size.
        GpuResource* SmoothedDepth() const { return depth_[0].get(); }
        GpuResource* Thickness() const { return thickness_[0].get(); }
        static constexpr float kNoFluid = 1e20f;

    private:
        BuiltInProgram splat_, smooth_, composite_;
        std::unique_ptr<GpuResource> depth_[2], thickness_[2], sceneCopy_;
    };
};
