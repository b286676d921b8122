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
    float4x4 gLightViewProj;  // buffer space to the light's view (orthographic: w stays 1)
    float4   gColor;
    float    gSize;
    float4   gOffset;    // xy: opacity-map texel size, z: opacity one particle adds, w: extinction
    int      gCount;     // records in the buffer
};

StructuredBuffer<Particle> gParticles : register(t1);
// The bounds of the living particles in the light's view (order-preserving uints): depth min and
// max, then x and y min and max widened by each particle's radius. The opacity map covers the
// smoke's x, y bounds and the four slabs span its depth, whatever the number or spread of points.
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

float3 LightView(float3 position)
{
    return mul(float4(position, 1.0), gLightViewProj).xyz;
}

float LightDepth(float3 position)
{
    return LightView(position).z;
}

// The centre (xy) and half size (zw) of the bounds across the light; a unit square around the
// origin when there is nothing to bound.
float4 LightWindow()
{
    float2 lo = float2(FloatFromOrdered(gDepthRange[2]), FloatFromOrdered(gDepthRange[4]));
    float2 hi = float2(FloatFromOrdered(gDepthRange[3]), FloatFromOrdered(gDepthRange[5]));
    if (!all(hi >= lo) || !all(abs(lo) < 1e30) || !all(abs(hi) < 1e30))
        return float4(0.0, 0.0, 1.0, 1.0);
    return float4((lo + hi) * 0.5, max((hi - lo) * 0.5, float2(1e-6, 1e-6)));
}

// Position in the opacity map's clip space ([-1, 1] across the bounds) and fitted depth.
float3 LightClip(float3 position)
{
    float3 view = LightView(position);
    float4 window = LightWindow();
    return float3((view.xy - window.xy) / window.zw, FittedDepth(view.z));
}

static const float kSlabs = 4.0;

// Light-space texture coordinates and depth in [0, 1].
float3 LightCoordinates(float3 position)
{
    float3 clip = LightClip(position);
    return float3(clip.x * 0.5 + 0.5, 0.5 - clip.y * 0.5, clip.z);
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
