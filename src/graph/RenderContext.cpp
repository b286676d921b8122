/*
 * Resets a render context at the start of a chain by running registered steps stage by stage. The
 * steps live in one static array of per-stage lists, seeded with a transform reset and a camera
 * reset. Other code adds steps through RegisterChainStep. BeginChain runs every stage in index
 * order and skips ReleasePools unless asked; ReleasePools runs only that stage.
 */
#include "graph/RenderContext.h"

#include <array>
#include <vector>

namespace {

void ResetTransforms(RenderContext& ctx, const ChainParameters&) {
    ctx.worldTransform = Matrix4::Identity();
    ctx.previousWorldTransform = Matrix4::Identity();
}

void ResetCamera(RenderContext& ctx, const ChainParameters&) {
    ctx.camera.nearDistance = 0.1f;
    ctx.camera.farDistance = 1000.0f;
    ctx.camera.fieldOfView = 45.0f;
}

using StageSteps = std::array<std::vector<ChainStep>, size_t(ChainStage::Count)>;

// Function-local so that registrations from static initialisers find it constructed.
StageSteps& Steps() {
    static StageSteps steps = [] {
        StageSteps s;
        s[size_t(ChainStage::Transforms)].push_back(&ResetTransforms);
        s[size_t(ChainStage::Camera)].push_back(&ResetCamera);
        return s;
    }();
    return steps;
}

}  // namespace

void RegisterChainStep(ChainStage stage, ChainStep step) { Steps()[size_t(stage)].push_back(step); }

void BeginChain(RenderContext& ctx, const ChainParameters& parameters) {
    const StageSteps& steps = Steps();
    for (size_t stage = 0; stage < steps.size(); ++stage) {
        if (stage == size_t(ChainStage::ReleasePools) && !parameters.resetPools) continue;
        // Within a stage, steps run in registration order, with the seeded steps first.
        for (ChainStep step : steps[stage]) step(ctx, parameters);
    }
}

void SetDefaultCamera(CameraBlock& camera, float aspect) {
    camera.camera = Matrix4::Identity();
    camera.previousCamera = Matrix4::Identity();
    // Uses the same near distance, far distance and field of view as the ResetCamera step, and
    // also builds the matching projection.
    camera.projection = Matrix4::Perspective(45.0f, aspect, 0.1f, 1000.0f);
    camera.nearDistance = 0.1f;
    camera.farDistance = 1000.0f;
    camera.fieldOfView = 45.0f;
}

float RegionAspect(const RenderContext& ctx) {
    // The screen's aspect, which itself falls back to 1, is the fallback for the region's aspect.
    const float screen = SafeAspect(float(ctx.screenWidth), float(ctx.screenHeight), 1.0f);
    return SafeAspect(float(ctx.region.width), float(ctx.region.height), screen);
}

void ResetRenderContext(RenderContext& ctx) {
    BeginChain(ctx, ChainParameters{ctx.screenWidth, ctx.screenHeight, true, true});
}

void ReleasePools(RenderContext& ctx) {
    const ChainParameters parameters{ctx.screenWidth, ctx.screenHeight, true, true};
    for (ChainStep step : Steps()[size_t(ChainStage::ReleasePools)]) step(ctx, parameters);
}
