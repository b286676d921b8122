// "ssrBlur": the guided blur of the reflections (entries VS, PS), loaded by the SSR operator
// (default path data/shaders/ssrBlur.hlsl) and run twice, horizontally and vertically. Reads t0
// the reflection (colour, weight in alpha), t1 the G-buffer normal target and t2 albedo as
// guides; 9 taps spread over gTexelOffsetScale (UV), each weighed by a Gaussian, by how closely
// its normal agrees (gNormalBias) and by its relative depth difference (gDepthBias), so
// reflections do not bleed across edges. A zero offset returns the centre.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"

cbuffer SsrBlurParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
    float  gNormalBias;
    float  gDepthBias;
    float2 gTexelOffsetScale;
};

Texture2D gReflection : register(t0);
Texture2D gNormal : register(t1);
Texture2D gAlbedo : register(t2);
SamplerState gReflectionSampler : register(s0);
SamplerState gNormalSampler : register(s1);
SamplerState gAlbedoSampler : register(s2);

static const float kWeights[5] = {0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162};

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 centre = gReflection.SampleLevel(gReflectionSampler, uv, 0.0);
    float4 nd = gNormal.SampleLevel(gNormalSampler, uv, 0.0);
    float4 sum = centre * kWeights[0];
    float total = kWeights[0];
    [unroll] for (int k = -4; k <= 4; ++k)
    {
        if (k == 0) continue;
        float2 offset = gTexelOffsetScale * (float(k) / 4.0);
        float4 tapND = gNormal.SampleLevel(gNormalSampler, uv + offset * gRegionScale, 0.0);
        if (GBufferIsEmpty(tapND)) continue;
        float normalWeight = exp(-(1.0 - saturate(dot(tapND.xyz, nd.xyz))) / max(gNormalBias, 1e-3));
        float depthWeight = exp(-abs(tapND.w - nd.w) / max(gDepthBias * abs(nd.w), 1e-3));
        float w = kWeights[abs(k)] * normalWeight * depthWeight;
        sum += gReflection.SampleLevel(gReflectionSampler, uv + offset * gRegionScale, 0.0) * w;
        total += w;
    }
    return SafeColor(sum / total);
}
