// The G-buffer draw both cloth render shaders share: vertices read from the cloth's current
// position buffer (vertex t1, records of common/cloth.hlsli) by vertex id, shaded with the current
// material.
#ifndef QUOLM_CLOTH_RENDER_HLSLI
#define QUOLM_CLOTH_RENDER_HLSLI
#include "gbuffer_mesh.hlsli"
#include "cloth.hlsli"

StructuredBuffer<ClothVertex> gClothVertices : register(t1);

MeshPixelIn VS(uint id : SV_VertexID)
{
    ClothVertex c = gClothVertices[id];
    MeshVertexIn v;
    v.position = ClothPosition(c);
    v.normal = ClothNormal(c);
    v.tangent = ClothTangent(c);
    v.uv = float2(c.u, c.v);
    return TransformMeshVertex(v, v.position, v.normal);
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}

#endif
