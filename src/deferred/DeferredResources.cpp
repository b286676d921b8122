/*
 * Gives each render context one lazily made DeferredResources per device and registers the chain
 * steps that use it. Those steps release the depth-target pool, take a depth target, take and
 * clear a G-buffer set and publish it as the context's draw targets, then reset material state and
 * the light manager's environment record. Registration runs during static initialisation through
 * kRegistered. TakeGBuffer uses the depth target left by the Targets stage, so that step must have
 * run earlier in the chain for depth to be bound.
 */
#include "deferred/DeferredResources.h"

#include "deferred/LightManager.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "graph/RenderContext.h"

// When the screen's adapter differs from the one the resources were made on, a fresh set replaces
// the old one. The context's depth target, G-buffer and target set are cleared first, because they
// point into the old pools.
DeferredResources* GetDeferredResources(RenderContext& ctx) {
    Screen* screen = CurrentScreen();
    if (!screen) return nullptr;
    Adapter& adapter = screen->GetAdapter();
    if (!ctx.deferred || &ctx.deferred->adapter != &adapter) {
        ctx.depthTarget = nullptr;
        ctx.gbuffer = nullptr;
        ctx.targets = TargetSet{};
        ctx.deferred = std::make_shared<DeferredResources>(adapter);
    }
    return ctx.deferred.get();
}

namespace {

// True only when both dimensions are positive; a zero or negative size makes the steps below skip
// taking targets.
bool ChainSize(const ChainParameters& parameters) { return parameters.width > 0 && parameters.height > 0; }

// Only returns targets already in the pool; it never creates resources when none exist yet.
void ReleaseDepthTargets(RenderContext& ctx, const ChainParameters&) {
    if (ctx.deferred) ctx.deferred->depthTargets.ReleaseAll();
}

// With a zero size, ctx.depthTarget is left as it was. Otherwise it points into the pool until the
// next release.
void TakeDepthTarget(RenderContext& ctx, const ChainParameters& parameters) {
    DeferredResources* deferred = ChainSize(parameters) ? GetDeferredResources(ctx) : nullptr;
    if (!deferred) return;
    ctx.depthTarget = &deferred->depthTargets.Take(deferred->adapter, uint32_t(parameters.width),
                                                   uint32_t(parameters.height), parameters.screenRelative);
}

// Takes a G-buffer set of the chain's size, clears it with the depth target and makes it, with
// the depth target over the region, the targets meshes draw into.
void TakeGBuffer(RenderContext& ctx, const ChainParameters& parameters) {
    // The program and render-state resets run even when the chain has no size and the step returns
    // early.
    ctx.currentProgram = nullptr;
    ctx.renderState = GBufferPass::StateDesc();
    DeferredResources* deferred = ChainSize(parameters) ? GetDeferredResources(ctx) : nullptr;
    if (!deferred) return;
    // resetPools returns every G-buffer set to the pool before this one is taken.
    if (parameters.resetPools) deferred->gbuffers.ReleaseAll();
    GBufferSet& set = deferred->gbuffers.Take(deferred->adapter, uint32_t(parameters.width),
                                              uint32_t(parameters.height), parameters.screenRelative);
    ctx.gbuffer = &set;
    TargetSet targets;
    for (int i = 0; i < GBufferSet::kCount; ++i) targets.colorTargets[i] = set.Target(i);
    // This may be null when no depth target was taken, and then meshes draw without depth.
    targets.depthTarget = ctx.depthTarget;
    targets.left = ctx.region.x;
    targets.top = ctx.region.y;
    targets.right = ctx.region.x + ctx.region.width;
    targets.bottom = ctx.region.y + ctx.region.height;
    ctx.targets = targets;

    DrawContext& draw = deferred->adapter.GetDrawContext();
    set.Clear(draw);
    if (ctx.depthTarget) {
        // Depth is cleared to 1.0 in the first component and 0 in the rest.
        const float depth[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        draw.ClearTarget(*ctx.depthTarget, depth);
    }
    draw.UnbindTargets();
}

void ResetMaterial(RenderContext& ctx, const ChainParameters&) { ctx.material = MaterialState{}; }

void ForgetEnvironmentLitWith(RenderContext&, const ChainParameters&) {
    if (LightManager* manager = CurrentLightManager()) manager->ForgetEnvironmentLitWith();
}

// Both Material steps share one stage, and registration order is the only order the code shows
// between them.
const bool kRegistered = [] {
    RegisterChainStep(ChainStage::ReleasePools, &ReleaseDepthTargets);
    RegisterChainStep(ChainStage::Targets, &TakeDepthTarget);
    RegisterChainStep(ChainStage::GBuffer, &TakeGBuffer);
    RegisterChainStep(ChainStage::Material, &ResetMaterial);
    RegisterChainStep(ChainStage::Material, &ForgetEnvironmentLitWith);
    return true;
}();

}  // namespace
