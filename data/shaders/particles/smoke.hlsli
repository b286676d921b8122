// What the two smoke programs share: the particle input and the opacity-map layout. The opacity
// map is an opacity shadow map (Kim and Neumann 2001) in one RGBA8 texture: the light's depth
// range is cut into four slabs, and each channel accumulates the opacity of the particles in one
// slab, so a particle's light transmittance is the opacity of the slabs in front of it plus part
// of its own.
#include "../common/particle.hlsli"

cbuffer SmokeParameters : register(b0)
{
    float4x4 gWorldView;
    float4x4 gProj;
    float4x4 gLightViewProj;
    float4   gColor;
    float    gSize;
    float4   gOffset;    // xy: opacity-map texel size, z: opacity one particle adds, w: extinction
};

StructuredBuffer<Particle> gParticles : register(t1);
// The light depths of the nearest and farthest living particle (order-preserving uints), so the
// four slabs span the smoke itself rather than the whole light frustum.
StructuredBuffer<uint> gDepthRange : register(t3);

uint OrderedFromFloat(float f)
{
    uint u = asuint(f);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

float FloatFromOrdered(uint u)
{
    return asfloat((u & 0x80000000u) != 0 ? (u & 0x7FFFFFFFu) : ~u);
}

float FittedDepth(float depth)
{
    float lo = FloatFromOrdered(gDepthRange[0]);
    float hi = FloatFromOrdered(gDepthRange[1]);
    if (!(hi > lo) || !(abs(lo) < 1e30) || !(abs(hi) < 1e30))
        return 0.5;
    return saturate((depth - lo) / (hi - lo) * 0.96 + 0.02);
}

float LightDepth(float3 world)
{
    float4 clip = mul(float4(world, 1.0), gLightViewProj);
    return clip.z / (abs(clip.w) > 1e-8 ? clip.w : 1e-8);
}

static const float kSlabs = 4.0;

// Light-space texture coordinates and depth in [0, 1].
float3 LightCoordinates(float3 world)
{
    float4 clip = mul(float4(world, 1.0), gLightViewProj);
    float3 ndc = clip.xyz / (abs(clip.w) > 1e-8 ? clip.w : 1e-8);
    return float3(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, FittedDepth(ndc.z));
}

float4 SlabWeights(float depth)
{
    float s = depth * kSlabs;
    return saturate(float4(s, s - 1.0, s - 2.0, s - 3.0));  // full slabs in front, part of its own
}

float ParticleSize(Particle p)
{
    float size = abs(gSize) < 1e30 ? abs(gSize) : 0.0;
    return size * (0.5 + ParticleAge01(p));  // smoke spreads as it ages
}
