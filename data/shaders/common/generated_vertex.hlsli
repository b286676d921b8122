// The 60-byte vertex that compute passes write for "ProcMesh" and "DynaMesh" (the standard
// layout with colour: position, normal, tangent, texture coordinate, colour), and the vertex
// stage that draws such a buffer into the G-buffer by SV_VertexID.
// Inputs: constant buffer 0 as "gbuffer"; the vertex buffer as a structured buffer at t6 of the
// vertex stage.
#ifndef QUOLM_GENERATED_VERTEX_HLSLI
#define QUOLM_GENERATED_VERTEX_HLSLI

// Plain scalars: the 60-byte layout is the same in HLSL and in the translated std430 buffer.
struct GeneratedVertex
{
    float px, py, pz;
    float nx, ny, nz;
    float tx, ty, tz;
    float u, v;
    float r, g, b, a;
};

GeneratedVertex MakeGeneratedVertex(float3 position, float3 normal, float3 tangent, float2 uv, float4 color)
{
    GeneratedVertex o;
    o.px = position.x; o.py = position.y; o.pz = position.z;
    o.nx = normal.x; o.ny = normal.y; o.nz = normal.z;
    o.tx = tangent.x; o.ty = tangent.y; o.tz = tangent.z;
    o.u = uv.x; o.v = uv.y;
    o.r = color.r; o.g = color.g; o.b = color.b; o.a = color.a;
    return o;
}

#ifndef GENERATED_VERTEX_WRITER
#include "gbuffer_mesh.hlsli"

StructuredBuffer<GeneratedVertex> gGeneratedVertices : register(t6);

MeshPixelIn GeneratedVertexVS(uint id)
{
    GeneratedVertex g = gGeneratedVertices[id];
    MeshVertexIn v;
    v.position = float3(g.px, g.py, g.pz);
    v.normal = float3(g.nx, g.ny, g.nz);
    v.tangent = float3(g.tx, g.ty, g.tz);
    v.uv = float2(g.u, g.v);
    return TransformMeshVertex(v, v.position, v.normal);
}
#endif

#endif
