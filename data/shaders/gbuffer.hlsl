// "gbuffer": the G-buffer pass's program for single mesh draws (entries VS, PS); with
// GBUFFER_INSTANCED defined ("gbufferInstance") the same for instanced draws.
// Loaded by the G-buffer pass object; drawn by the geometry, particle and cloth operators.
// Inputs: constant buffer 0 (per-draw matrices, material, region), material textures t0-t4
// (see common/gbuffer_mesh.hlsli). Output: the five G-buffer targets (common/gbuffer.hlsli);
// depth is tested and written and stencil set to 1 by the pass's render state.
#include "common/gbuffer_mesh.hlsli"

MeshPixelIn VS(MeshVertexIn v)
{
    return TransformMeshVertex(v, v.position, v.normal);
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}
