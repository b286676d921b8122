// "ssrBlur": the guided blur of the reflections (entries VS, PS), loaded by the SSR operator
// (default path data/shaders/ssrBlur.hlsl) and run twice, horizontally and vertically. Reads t0
// the reflection (colour, weight in alpha), t1 the G-buffer normal target and t2 albedo as
// guides, t3 the material target (roughness in r). 9 taps reach up to gTexelOffsetScale (UV)
// scaled by the centre's roughness (a quarter of it for a mirror, all of it from roughness 0.5),
// each weighed by a Gaussian, by how closely its normal agrees (gNormalBias) and by its relative
// depth difference (gDepthBias), so reflections do not bleed across edges. The taps sit between
// texels and are read bilinearly, so up to 2 texels apart they leave no texel out: the ray
// jitter's 2-pixel pattern is averaged rather than sampled in phase (the half-resolution trace has
// no such pattern: there the reflection is bound for point reads and the guides are half-resolution
// targets). Colours are weighed by their alpha, so misses (weight 0) widen nothing and darken
// nothing. A zero offset returns the centre.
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
Texture2D gMaterial : register(t3);
SamplerState gReflectionSampler : register(s0);
SamplerState gNormalSampler : register(s1);
SamplerState gAlbedoSampler : register(s2);
SamplerState gMaterialSampler : register(s3);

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
    float roughness = gMaterial.SampleLevel(gMaterialSampler, uv, 0.0).r;
    float width = lerp(0.25, 1.0, saturate(roughness * 2.0));
    float3 colour = centre.rgb * centre.a * kWeights[0];
    float weight = centre.a * kWeights[0];
    float total = kWeights[0];
    [unroll] for (int k = -4; k <= 4; ++k)
    {
        if (k == 0) continue;
        float2 offset = gTexelOffsetScale * width * (sign(float(k)) * (abs(float(k)) - 0.25) / 4.0);
        float2 tapUV = uv + offset * gRegionScale;
        float4 tapND = gNormal.SampleLevel(gNormalSampler, tapUV, 0.0);
        if (GBufferIsEmpty(tapND)) continue;
        float normalWeight = exp(-(1.0 - saturate(dot(tapND.xyz, nd.xyz))) / max(gNormalBias, 1e-3));
        float depthWeight = exp(-abs(tapND.w - nd.w) / max(gDepthBias * abs(nd.w), 1e-3));
        float w = kWeights[abs(k)] * normalWeight * depthWeight;
        float4 tap = gReflection.SampleLevel(gReflectionSampler, tapUV, 0.0);
        colour += tap.rgb * tap.a * w;
        weight += tap.a * w;
        total += w;
    }
    return SafeColor(float4(colour / max(weight, 1e-6), weight / total));
}
