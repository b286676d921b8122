// "particles//opacity" (SmokeRender), entries VS, GS, PS: splats every living particle into the
// opacity map from the light (gLightViewProj), adding its opacity to the channel of its depth
// slab (additive blending, no depth). Reads the particle buffer (vertex t1), the depth range
// (geometry t3) and b0 (smoke.hlsli). Also the compute entry "depthRange" (below).
#include "smoke.hlsli"

struct OpacityVertex
{
    float4 world : TEXCOORD0;  // w: size, 0 for dead particles
};

struct OpacityPixel
{
    float4 position : SV_Position;
    float2 corner   : TEXCOORD0;
    float  depth    : TEXCOORD1;
};

OpacityVertex VS(uint id : SV_VertexID)
{
    Particle p = gParticles[id];
    OpacityVertex o;
    bool alive = ParticleAlive(p) && ParticleFinite(p);
    o.world = float4(alive ? p.positionLife.xyz : float3(0.0, 0.0, 0.0), alive ? ParticleSize(p) : 0.0);
    return o;
}

[maxvertexcount(4)]
void GS(point OpacityVertex input[1], inout TriangleStream<OpacityPixel> stream)
{
    if (input[0].world.w <= 0.0)
        return;
    float4 centre = mul(float4(input[0].world.xyz, 1.0), gLightViewProj);
    float radius = input[0].world.w * 0.5;
    // The light projection is orthographic: its scale is the length of its first column.
    float2 extent = radius * float2(length(float3(gLightViewProj[0][0], gLightViewProj[1][0], gLightViewProj[2][0])),
                                  length(float3(gLightViewProj[0][1], gLightViewProj[1][1], gLightViewProj[2][1])));
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    [unroll] for (int k = 0; k < 4; ++k)
    {
        OpacityPixel o;
        o.position = centre + float4(corners[k] * extent * centre.w, 0.0, 0.0);
        o.corner = corners[k];
        o.depth = FittedDepth(centre.z / max(abs(centre.w), 1e-8));
        stream.Append(o);
    }
}

float4 PS(OpacityPixel i) : SV_Target0
{
    float falloff = saturate(1.0 - dot(i.corner, i.corner));
    float opacity = falloff * gOffset.z;
    int slab = min(int(i.depth * kSlabs), 3);
    float4 channels = float4(slab == 0, slab == 1, slab == 2, slab == 3);
    return channels * opacity;
}

// Compute entry "depthRange": the light depths of the nearest and farthest living particle into
// u0 (two uints, reset to (max, 0) before the dispatch).
RWStructuredBuffer<uint> gRangeOut : register(u0);

[numthreads(1024, 1, 1)]
void depthRange(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= kParticleCount)
        return;
    Particle p = gParticles[id.x];
    if (!ParticleAlive(p) || !ParticleFinite(p))
        return;
    float depth = LightDepth(p.positionLife.xyz);
    if (!(abs(depth) < 1e30))
        return;
    uint ordered = OrderedFromFloat(depth);
    InterlockedMin(gRangeOut[0], ordered);
    InterlockedMax(gRangeOut[1], ordered);
}
