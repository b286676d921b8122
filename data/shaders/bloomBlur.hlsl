// "bloomBlur": the separable Gaussian of the bloom (entries VS, PSVertical, PSHorizontal), run at
// half resolution by the post-process manager. Reads t0 the half-resolution bloom (linear, clamp)
// over gBloomRegionScale/Offset; gBloomRadius is the blur radius in half-resolution texels (three
// standard deviations). 33 taps with normalised weights: the sum of the image is kept, whatever
// the radius; a radius below a texel copies.
#include "common/post.hlsli"

cbuffer BloomBlurParameters : register(b0)
{
    float  gExtractThreshold;
    float2 gExtractRegionScale;
    float2 gExtractRegionOffset;
    float  gBloomRadius;
    float2 gBloomRegionScale;
    float2 gBloomRegionOffset;
    float  gIntensity;
};

Texture2D gBloom : register(t0);
SamplerState gBloomSampler : register(s0);

static const int kTaps = 16;

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 Blur(float2 regionUV, float2 axis)
{
    float w, h;
    gBloom.GetDimensions(w, h);
    float2 uv = SourceUV(regionUV, gBloomRegionScale, gBloomRegionOffset);
    // Keep the taps inside the region so nothing from outside it bleeds in.
    float2 lo = gBloomRegionOffset + 0.5 / float2(w, h);
    float2 hi = gBloomRegionOffset + gBloomRegionScale - 0.5 / float2(w, h);
    float radius = max(gBloomRadius, 0.0);
    float sigma = max(radius / 3.0, 1e-3);
    float spacing = radius / kTaps;
    float4 sum = 0.0;
    float weight = 0.0;
    [unroll] for (int k = -kTaps; k <= kTaps; ++k)
    {
        float x = k * spacing;
        float wk = exp(-0.5 * x * x / (sigma * sigma));
        float2 p = clamp(uv + axis * x / float2(w, h), lo, hi);
        sum += gBloom.SampleLevel(gBloomSampler, p, 0.0) * wk;
        weight += wk;
    }
    return SafeColor(sum / weight);
}

float4 PSVertical(PostPixelIn i) : SV_Target0
{
    return Blur(i.uv, float2(0.0, 1.0));
}

float4 PSHorizontal(PostPixelIn i) : SV_Target0
{
    return Blur(i.uv, float2(1.0, 0.0));
}
