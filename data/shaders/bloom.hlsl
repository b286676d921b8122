// "bloom": bloom extract and composite (entries VS, PSExtract, PSBloom), loaded by the
// post-process manager for the Bloom operator.
// PSExtract reads t0 source (linear, wrap) with gExtractRegionScale/Offset and gExtractThreshold and
// writes, at half resolution, the part of the colour above the threshold. The four source texels
// under each half-resolution texel are combined with Karis' luma weighting (1 / (1 + luma)), so a
// single very bright pixel (a firefly) cannot dominate the bloom.
// PSBloom reads t0 source and t1 the blurred bloom (gBloomRegionScale/Offset) and writes
// source + bloom x gIntensity.
#include "common/post.hlsli"
#include "common/color.hlsli"

cbuffer BloomParameters : register(b0)
{
    float  gExtractThreshold;
    float2 gExtractRegionScale;
    float2 gExtractRegionOffset;
    float  gBloomRadius;
    float2 gBloomRegionScale;
    float2 gBloomRegionOffset;
    float  gIntensity;
};

Texture2D gSource : register(t0);
Texture2D gBloom : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gBloomSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float3 Extracted(float2 uv)
{
    float3 c = SafeColor(gSource.SampleLevel(gSourceSampler, uv, 0.0).rgb);
    float l = Luminance(c);
    return c * (max(l - gExtractThreshold, 0.0) / max(l, 1e-4));
}

float4 PSExtract(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gExtractRegionScale, gExtractRegionOffset);
    float w, h;
    gSource.GetDimensions(w, h);
    float2 t = 0.5 / float2(w, h);
    float3 sum = 0.0;
    float weight = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        float2 o = float2((k & 1) ? t.x : -t.x, (k & 2) ? t.y : -t.y);
        float3 c = Extracted(uv + o);
        float wk = 1.0 / (1.0 + Luminance(c));
        sum += c * wk;
        weight += wk;
    }
    return float4(sum / weight, 1.0);
}

float4 PSBloom(PostPixelIn i) : SV_Target0
{
    float4 source = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv, gExtractRegionScale, gExtractRegionOffset), 0.0);
    float3 bloom = gBloom.SampleLevel(gBloomSampler, SourceUV(i.uv, gBloomRegionScale, gBloomRegionOffset), 0.0).rgb;
    return SafeColor(float4(source.rgb + bloom * max(gIntensity, 0.0), source.a));
}
