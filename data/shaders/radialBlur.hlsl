// "radialBlur": zoom blur towards a centre (entries VS, PS), loaded by the post-process manager for
// the RadialBlur operator. Reads t0 source (linear, clamp). gCenter.xy is the centre in the
// region's clip coordinates (0, 0 = middle; z unused); gRadius the blur length in per cent of the
// distance to the centre; gIntensity (0..1) the blend of the blurred image over the source.
#include "common/post.hlsli"

cbuffer RadialBlurParameters : register(b0)
{
    float  gRadius;
    float  gIntensity;
    float3 gCenter;
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

static const int kTaps = 24;

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 centre = float2(gCenter.x * 0.5 + 0.5, 0.5 - gCenter.y * 0.5);
    float2 toCentre = centre - i.uv;
    float length = saturate(gRadius * 0.01);
    float4 source = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    float4 sum = 0.0;
    [unroll] for (int k = 0; k < kTaps; ++k)
    {
        float2 uv = i.uv + toCentre * length * (float(k) / float(kTaps));
        sum += gSource.SampleLevel(gSourceSampler, SourceUV(uv, gRegionScale, gRegionOffset), 0.0);
    }
    return SafeColor(lerp(source, sum / float(kTaps), saturate(gIntensity)));
}
