// "bloomBlur": the levels of the bloom chain (entries VS, PSDownsample, PSUpsample), after
// Jimenez 2014. Every level is the region half the size of the one above, from its target's corner
// (the targets may be larger): gLevelScale and gCoarserScale map a level's 0..1 into its target,
// and taps are kept inside it.
// PSDownsample reads t0 the finer level with 13 bilinear taps: a 4 x 4 box at the centre
// (weight 1/2) and four overlapping 4 x 4 boxes at the corners (1/8 each). The sum is kept, and
// no tap pattern shows as a grid since neighbouring texels share their footprints.
// PSUpsample reads t0 this level's downsample and t1 the coarser result, and writes
// gLevelWeight x this level + gCoarserWeight x the coarser result reconstructed by the cubic
// B-spline rather than the published 3 x 3 tent: the tent's bilinear taps rebuild every level
// piecewise linearly, and with most weight on one or two levels their kinks drew a square outline
// around a small glow. gSpread (0..1 per axis) blends towards plain bilinear for the shorter axis
// of an elongated bloom.
#include "common/post.hlsli"
#include "common/bspline.hlsli"

cbuffer BloomBlurParameters : register(b0)
{
    float  gLevelWeight;
    float  gCoarserWeight;
    float2 gSpread;
    float2 gLevelScale;
    float2 gCoarserScale;
};

Texture2D gLevel : register(t0);
Texture2D gCoarser : register(t1);
SamplerState gLevelSampler : register(s0);
SamplerState gCoarserSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float3 Tap(float2 uv, float2 texel, float x, float y)
{
    float2 p = clamp(uv + float2(x, y) * texel, 0.5 * texel, gLevelScale - 0.5 * texel);
    return gLevel.SampleLevel(gLevelSampler, p, 0.0).rgb;
}

float4 PSDownsample(PostPixelIn i) : SV_Target0
{
    float w, h;
    gLevel.GetDimensions(w, h);
    float2 t = 1.0 / float2(w, h);
    float2 uv = i.uv * gLevelScale;
    float3 a = Tap(uv, t, -2, -2), b = Tap(uv, t, 0, -2), c = Tap(uv, t, 2, -2);
    float3 d = Tap(uv, t, -1, -1), e = Tap(uv, t, 1, -1);
    float3 f = Tap(uv, t, -2, 0), g = Tap(uv, t, 0, 0), k = Tap(uv, t, 2, 0);
    float3 l = Tap(uv, t, -1, 1), m = Tap(uv, t, 1, 1);
    float3 n = Tap(uv, t, -2, 2), o = Tap(uv, t, 0, 2), p = Tap(uv, t, 2, 2);
    float3 sum = (d + e + l + m) * (0.5 / 4.0);
    sum += (a + b + f + g) * (0.125 / 4.0);
    sum += (b + c + g + k) * (0.125 / 4.0);
    sum += (f + g + n + o) * (0.125 / 4.0);
    sum += (g + k + o + p) * (0.125 / 4.0);
    return float4(SafeColor(sum), 1.0);
}

float4 PSUpsample(PostPixelIn i) : SV_Target0
{
    float3 coarser = SampleBSpline(gCoarser, gCoarserSampler, i.uv * gCoarserScale, 1.0 - gSpread, gCoarserScale);
    float3 level = gLevel.SampleLevel(gLevelSampler, i.uv * gLevelScale, 0.0).rgb;
    return float4(SafeColor(level * gLevelWeight + coarser * gCoarserWeight), 1.0);
}
