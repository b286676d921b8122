/*
 * Gives geometry leaves the device of the context's deferred resources, and draws a mesh into the
 * G-buffer, optionally recording it as a shadow caster.
 */
#include "scene/GeometryDraw.h"

#include "deferred/DeferredResources.h"
#include "device/GpuResource.h"
#include "graph/FrameLists.h"

Adapter* GeometryAdapter(RenderContext& ctx) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    return deferred ? &deferred->adapter : nullptr;
}

void DrawGeometry(RenderContext& ctx, MeshBuffers& mesh, bool castShadows) {
    DrawMeshIntoGBuffer(ctx, mesh);
    if (castShadows) ctx.lists.RecordShadowCaster(mesh, ctx.worldTransform);
}
