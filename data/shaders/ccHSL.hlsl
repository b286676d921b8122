// "ccHSL": global hue, saturation and luminance (entries VS, PS), loaded by the post-process
// manager for the CCHSL operator. Reads t0 source, t1 mask; gHSL = (hue shift in turns,
// saturation change, luminance change: -1 black, 0 unchanged, 1 double), gMaskImageConnected.
#include "common/post.hlsli"
#include "common/grade.hlsli"

cbuffer CCHSLParameters : register(b0)
{
    float3 gHSL;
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
    float3 c = RotateHue(source.rgb, gHSL.x);
    c = Saturate(c, gHSL.y);
    c *= max(1.0 + gHSL.z, 0.0);
    c = MaskBlend(source.rgb, c, gMask.SampleLevel(gMaskSampler, uv, 0.0), gMaskImageConnected);
    return SafeColor(float4(c, source.a));
}
