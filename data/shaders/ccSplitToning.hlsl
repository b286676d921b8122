// "ccSplitToning": split toning (entries VS, PS), loaded by the post-process manager for the
// CCSplitToning operator. Reads t0 source, t1 mask. Highlights are multiplied towards gHi
// (white = unchanged) and shadows receive gLo added (black = unchanged), each by its influence;
// gBalance (0..1) moves the luminance where shadows end and highlights begin.
#include "common/post.hlsli"
#include "common/grade.hlsli"

cbuffer CCSplitToningParameters : register(b0)
{
    float3 gHi;
    float  gHiInfluence;
    float  gBalance;
    float3 gLo;
    float  gLoInfluence;
    float2 gRegionScale;
    float2 gRegionOffset;
    float2 gScreenSize;
    float  gMaskImageConnected;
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
    float3 c = max(source.rgb, 0.0);
    float l = saturate(Luminance(c));
    float split = clamp(gBalance, 0.01, 0.99);
    float hiWeight = smoothstep(split - 0.25, split + 0.25, l) * gHiInfluence;
    float loWeight = (1.0 - smoothstep(split - 0.25, split + 0.25, l)) * gLoInfluence;
    c = c * lerp(float3(1.0, 1.0, 1.0), gHi, hiWeight) + gLo * loWeight * (1.0 - l);
    c = MaskBlend(source.rgb, c, gMask.SampleLevel(gMaskSampler, uv, 0.0), gMaskImageConnected);
    return SafeColor(float4(c, source.a));
}
