// Example compute shader for "ProcMesh" (entry CS, 256 threads per group): point p of
// vertexCount sits on a Fibonacci sphere of radius params[0].x (2 when 0), turning with time, and
// is pulled towards the attractors (in the mesh's own space) by strength x (1 - distance / radius);
// around it triCount triangles form a small disc of radius params[0].y (0.15 when 0) facing out.
// Inputs: constant buffer 0 as the operator writes it; the vertex buffer as u0.
// Output: triCount x 3 vertices per point in u0 (60-byte vertices, common/generated_vertex.hlsli).
#define GENERATED_VERTEX_WRITER 1
#include "common/generated_vertex.hlsli"

cbuffer ProcMeshParameters : register(b0)
{
    uint   threadCountX;
    uint   threadCountY;
    float  vertexCount;
    float  triCount;
    float  time;
    float4 params[2];
    float  attractorCount;
    float4 attractorPosition[32];
    float4 attractorRadiusStrength[32];
};

RWStructuredBuffer<GeneratedVertex> gVertices : register(u0);

[numthreads(256, 1, 1)]
void CS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID)
{
    uint p = (group.y * threadCountX + group.x) * 256 + thread.x;
    uint n = (uint)vertexCount;
    uint k = max((uint)triCount, 1u);
    if (p >= n) return;
    float radius = params[0].x != 0.0 ? params[0].x : 2.0;
    float size = params[0].y != 0.0 ? params[0].y : 0.15;
    float y = 1.0 - 2.0 * (p + 0.5) / n;
    float ring = sqrt(saturate(1.0 - y * y));
    float azimuth = p * 2.3999632 + time * 0.3;
    float3 centre = float3(cos(azimuth) * ring, y, sin(azimuth) * ring) * radius;
    for (uint a = 0; a < (uint)attractorCount && a < 32; ++a)
    {
        float3 d = attractorPosition[a].xyz - centre;
        float dist = length(d);
        float r = attractorRadiusStrength[a].x;
        if (dist < r && r > 0.0) centre += d * saturate(attractorRadiusStrength[a].y * (1.0 - dist / r));
    }
    float3 normal = normalize(centre + float3(0.0, 1e-5, 0.0));
    float3 up = abs(normal.y) > 0.99 ? float3(1.0, 0.0, 0.0) : float3(0.0, 1.0, 0.0);
    float3 t1 = normalize(cross(up, normal));
    float3 t2 = cross(normal, t1);
    for (uint i = 0; i < k; ++i)
    {
        float a0 = 6.2831853 * i / k, a1 = 6.2831853 * (i + 1) / k;
        float3 corners[3] = { centre, centre + (cos(a1) * t1 + sin(a1) * t2) * size,
                              centre + (cos(a0) * t1 + sin(a0) * t2) * size };
        for (uint c = 0; c < 3; ++c)
        {
            gVertices[(p * k + i) * 3 + c] = MakeGeneratedVertex(corners[c], normal, t1,
                float2(c == 0 ? 0.5 : 1.0, (float)i / k), float4(1.0, 1.0, 1.0, 1.0));
        }
    }
}
