// "invert": colour inversion (entries VS, PS), loaded by the post-process manager for the Invert
// operator. Reads t0 source, t1 mask; gIntensity blends towards the inverse of the display range
// (1 - c, c limited to [0, 1]); with gUseMaskImage 1 the blend is further weighted by the mask's
// luminance.
#include "common/post.hlsli"
#include "common/color.hlsli"

cbuffer InvertParameters : register(b0)
{
    float  gIntensity;
    float  gUseMaskImage;
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gSource : register(t0);
Texture2D gMask : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gMaskSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gSource.SampleLevel(gSourceSampler, uv, 0.0);
    float amount = saturate(gIntensity);
    if (gUseMaskImage > 0.5)
        amount *= saturate(Luminance(gMask.SampleLevel(gMaskSampler, uv, 0.0).rgb));
    float3 inverse = 1.0 - saturate(source.rgb);
    return SafeColor(float4(lerp(source.rgb, inverse, amount), source.a));
}
