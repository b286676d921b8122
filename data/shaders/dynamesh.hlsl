// Render shader of "DynaMesh" (entries VS, PS): draws the triangles dynamesh_cs.hlsl moved.
// Inputs: constant buffer 0 as "gbuffer"; the moved vertices (60-byte, see
// common/generated_vertex.hlsli) at t6 of the vertex stage. Drawn without an index buffer and
// without culling, so the open cuts show the mesh's inside.
// Output: the five G-buffer targets through common/gbuffer.hlsli.
#include "common/generated_vertex.hlsli"

MeshPixelIn VS(uint id : SV_VertexID)
{
    return GeneratedVertexVS(id);
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}
