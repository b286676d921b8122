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
    float3 clip = LightClip(input[0].world.xyz);
    float4 centre = float4(clip.xy, 0.5, 1.0);
    float radius = input[0].world.w * 0.5;
    // The light's view is orthonormal up to the buffer's own scale, the length of its first column.
    float scale = length(float3(gLightViewProj[0][0], gLightViewProj[1][0], gLightViewProj[2][0]));
    float2 extent = radius * scale / LightWindow().zw;
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    [unroll] for (int k = 0; k < 4; ++k)
    {
        OpacityPixel o;
        o.position = centre + float4(corners[k] * extent * centre.w, 0.0, 0.0);
        o.corner = corners[k];
        o.depth = clip.z;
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

// Compute entry "depthRange": the bounds of the living particles in the light's view into u0
// (six uints, smoke.hlsli, each pair reset to (max, 0) before the dispatch).
RWStructuredBuffer<uint> gRangeOut : register(u0);

[numthreads(1024, 1, 1)]
void depthRange(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= uint(gCount))
        return;
    Particle p = gParticles[id.x];
    if (!ParticleAlive(p) || !ParticleFinite(p))
        return;
    float3 view = LightView(p.positionLife.xyz);
    float scale = length(float3(gLightViewProj[0][0], gLightViewProj[1][0], gLightViewProj[2][0]));
    float radius = ParticleSize(p) * 0.5 * scale;
    if (!all(abs(view) < 1e30) || !(radius < 1e30))
        return;
    InterlockedMin(gRangeOut[0], OrderedFromFloat(view.z));
    InterlockedMax(gRangeOut[1], OrderedFromFloat(view.z));
    InterlockedMin(gRangeOut[2], OrderedFromFloat(view.x - radius));
    InterlockedMax(gRangeOut[3], OrderedFromFloat(view.x + radius));
    InterlockedMin(gRangeOut[4], OrderedFromFloat(view.y - radius));
    InterlockedMax(gRangeOut[5], OrderedFromFloat(view.y + radius));
}
