// Compute pass of "DynaMesh" (entry CS, 64 threads per group, one thread per triangle): moves
// each triangle of the source mesh with the piece it falls in, so the mesh opens along its cuts.
//   Planes: plane k (k < gPlaneCount and enabled) has normal axis k (X, Y, Z) turned by
//     gPhase + gPhases[k] radians about the next axis, and lies gOffsets[k] along that normal.
//     The sides of the planes the triangle's centre is on name its piece; the piece moves by
//     gStrength x gPlaneDistance / 2 along the sum of the normals pointing to its sides.
//   Spheres: shells of thickness gPlaneDistance around gOffsets (shifted outwards by gPhase
//     shells); a triangle moves away from the centre by gStrength x (its shell + 1) / 2.
//   Both: gRandomness adds a per-piece (planes) or per-triangle (spheres) random drift of up to
//     gStrength x gRandomness / 2 on each axis.
// Inputs: constant buffer 0 (below); the source triangles at t0 and the output at u0, both
// 60-byte vertices (common/generated_vertex.hlsli), three per triangle.
#define GENERATED_VERTEX_WRITER 1
#include "common/generated_vertex.hlsli"

cbuffer DynaMeshParameters : register(b0)
{
    uint   gTriangleCount;
    uint   gTechnique;
    uint   gPlaneCount;
    float  gStrength;
    float  gRandomness;
    float  gPhase;
    float  gPlaneDistance;
    float  gTime;
    float4 gPhases;     // xyz
    float4 gEnabled;    // xyz, 1 = on
    float4 gOffsets;    // xyz
};

StructuredBuffer<GeneratedVertex> gSource : register(t0);
RWStructuredBuffer<GeneratedVertex> gMoved : register(u0);

float3 Hash3(uint n)
{
    n = n * 747796405u + 2891336453u;
    uint3 v = uint3(n, n * 1664525u + 1013904223u, n * 22695477u + 1u);
    v = (v ^ (v >> 16)) * 0x45d9f3bu;
    v = v ^ (v >> 16);
    return float3(v & 0xFFFFu) / 65535.0 - 0.5;
}

float3 PlaneNormal(uint k)
{
    float a = gPhase + (k == 0 ? gPhases.x : (k == 1 ? gPhases.y : gPhases.z));
    float c = cos(a), s = sin(a);
    if (k == 0) return float3(c, 0.0, -s);   // X turned about Y
    if (k == 1) return float3(s, c, 0.0);    // Y turned about Z
    return float3(0.0, s, c);                // Z turned about X
}

float3 Position(GeneratedVertex v) { return float3(v.px, v.py, v.pz); }

[numthreads(64, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID)
{
    uint t = id.x;
    if (t >= gTriangleCount) return;
    GeneratedVertex v0 = gSource[t * 3], v1 = gSource[t * 3 + 1], v2 = gSource[t * 3 + 2];
    float3 centre = (Position(v0) + Position(v1) + Position(v2)) / 3.0;
    float3 move = float3(0.0, 0.0, 0.0);
    if (gTechnique == 0)
    {
        uint piece = 0;
        for (uint k = 0; k < min(gPlaneCount, 3u); ++k)
        {
            float enabled = k == 0 ? gEnabled.x : (k == 1 ? gEnabled.y : gEnabled.z);
            if (enabled < 0.5) continue;
            float offset = k == 0 ? gOffsets.x : (k == 1 ? gOffsets.y : gOffsets.z);
            float3 n = PlaneNormal(k);
            float side = dot(centre, n) - offset >= 0.0 ? 1.0 : -1.0;
            piece |= side > 0.0 ? (1u << k) : 0u;
            move += n * side;
        }
        move = move * (gStrength * gPlaneDistance * 0.5) + Hash3(piece + 1u) * (gStrength * gRandomness);
    }
    else
    {
        float3 d = centre - gOffsets.xyz;
        float dist = length(d);
        float shell = floor(dist / max(gPlaneDistance, 1e-4) + gPhase);
        float3 dir = dist > 1e-6 ? d / dist : float3(0.0, 1.0, 0.0);
        move = dir * (gStrength * (max(shell, 0.0) + 1.0) * 0.5) + Hash3(t) * (gStrength * gRandomness);
    }
    v0.px += move.x; v0.py += move.y; v0.pz += move.z;
    v1.px += move.x; v1.py += move.y; v1.pz += move.z;
    v2.px += move.x; v2.py += move.y; v2.pz += move.z;
    gMoved[t * 3] = v0;
    gMoved[t * 3 + 1] = v1;
    gMoved[t * 3 + 2] = v2;
}
