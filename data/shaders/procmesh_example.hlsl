// Example render shader for "ProcMesh" (entries VS, GS, PS): draws the triangles that
// procmesh_example_cs.hlsl generated, each with its own flat normal.
// Inputs: constant buffer 0 as "gbuffer"; the generated vertices (60-byte vertices, see
// common/generated_vertex.hlsli) at t6 of the vertex stage. Drawn without an index buffer.
// Output: the five G-buffer targets through common/gbuffer.hlsli.
#include "common/generated_vertex.hlsli"

MeshPixelIn VS(uint id : SV_VertexID)
{
    return GeneratedVertexVS(id);
}

[maxvertexcount(3)]
void GS(triangle MeshPixelIn input[3], inout TriangleStream<MeshPixelIn> stream)
{
    [unroll] for (int k = 0; k < 3; ++k) stream.Append(input[k]);
    stream.RestartStrip();
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}
