#include "scene/GeometryDraw.h"

#include "deferred/DeferredResources.h"
#include "device/GpuResource.h"
#include "scene/ShadowCasters.h"

Adapter* GeometryAdapter(RenderContext& ctx) {
    DeferredResources* deferred = GetDeferredResources(ctx);
    return deferred ? &deferred->adapter : nullptr;
}

void DrawGeometry(RenderContext& ctx, MeshBuffers& mesh, bool castShadows) {
    DrawMeshIntoGBuffer(ctx, mesh);
    if (castShadows) RecordShadowCaster(mesh, ctx.worldTransform);
}
