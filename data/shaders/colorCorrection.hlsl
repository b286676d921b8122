// "colorCorrection": per-channel colour correction (entries VS, PS), loaded by the post-process
// manager for the ColorCorrection operator. Reads t0 source (linear, clamp). Per channel, in order:
// (c + gPreAdd) x gMul, raised to gPow, (+ gPostAdd) x gPostMul, then the output levels gMin..gMax
// (a remap, not a clamp, so HDR values above 1 survive), then gSaturation around the luminance.
// gPreview 1 shows the uncorrected image in the left half of the region for comparison. Every
// step is the identity at the defaults (0, 1, 1, 0, 1, 0, 1, 1).
#include "common/post.hlsli"
#include "common/color.hlsli"

cbuffer ColorCorrectionParameters : register(b0)
{
    float3 gPreAdd;
    float3 gMul;
    float3 gPow;
    float3 gPostAdd;
    float3 gPostMul;
    float3 gMin;
    float3 gMax;
    float  gSaturation;
    float  gPreview;
    float2 gRegionScale;
    float2 gRegionOffset;
    float2 gScreenSize;
};

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float4 source = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    if (gPreview > 0.5 && i.uv.x < 0.5)
        return source;
    float3 c = max((source.rgb + gPreAdd) * gMul, 0.0);
    c = pow(c, max(gPow, 1e-3));
    c = (c + gPostAdd) * gPostMul;
    c = gMin + c * (gMax - gMin);
    float l = Luminance(c);
    c = l + (c - l) * gSaturation;
    return SafeColor(float4(c, source.a));
}
