#pragma once
#include "deferred/GBufferPass.h"
#include "deferred/TargetPools.h"

class Adapter;
struct RenderContext;

// What the render context holds for deferred rendering: the G-buffer and depth-target pools and
// the G-buffer pass object, all tied to the device they were made on.
struct DeferredResources {
    explicit DeferredResources(Adapter& adapter) : adapter(adapter), pass(adapter) {}

    Adapter& adapter;
    GBufferPool gbuffers;
    DepthTargetPool depthTargets;
    GBufferPass pass;
};

// The context's resources, created on first use; null while no Screen exists.
DeferredResources* GetDeferredResources(RenderContext& ctx);
