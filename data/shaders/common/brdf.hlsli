// The surface reflectance model shared by every lighting pass: metal/roughness with a GGX
// distribution, Smith height-correlated visibility and Schlick's Fresnel, plus the sampling
// helpers of the split-sum image lighting (Karis 2013). The CPU twin in
// src/deferred/PbrReference.cpp must stay equal to this file.
#ifndef QUOLM_BRDF_HLSLI
#define QUOLM_BRDF_HLSLI

#include "gbuffer.hlsli"

static const float kPi = 3.14159265358979;

// Perceptual roughness (what the G-buffer stores) to the GGX alpha.
float RoughnessToAlpha(float roughness)
{
    float r = clamp(roughness, 0.02, 1.0);
    return r * r;
}

float DistributionGGX(float NdotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
    return a2 / max(kPi * d * d, 1e-12);
}

// Smith's masking-shadowing for GGX, height-correlated form (Heitz 2014), already divided by
// 4 N.L N.V: the specular BRDF is D * V * F.
float VisibilitySmithGGXCorrelated(float NdotV, float NdotL, float alpha)
{
    float a2 = alpha * alpha;
    float lambdaV = NdotL * sqrt(NdotV * NdotV * (1.0 - a2) + a2);
    float lambdaL = NdotV * sqrt(NdotL * NdotL * (1.0 - a2) + a2);
    return 0.5 / max(lambdaV + lambdaL, 1e-12);
}

float SchlickWeight(float cosTheta)
{
    float m = saturate(1.0 - cosTheta);
    float m2 = m * m;
    return m2 * m2 * m;
}

float3 FresnelSchlick(float3 f0, float VdotH)
{
    return f0 + (1.0 - f0) * SchlickWeight(VdotH);
}

// Light reflected towards V from a punctual light of unit colour arriving along L (towards the
// light). The Lambert 1/pi cancels the light's pi, so a white albedo-1 surface facing the light
// returns exactly 1; the diffuse part keeps only what the specular Fresnel did not reflect.
float3 PunctualReflectance(GBufferSurface s, float3 N, float3 V, float3 L)
{
    float NdotL = dot(N, L);
    if (NdotL <= 0.0) return float3(0.0, 0.0, 0.0);
    float NdotV = max(dot(N, V), 1e-4);
    float3 H = V + L;
    float lenH = length(H);
    H = lenH > 1e-6 ? H / lenH : N;
    float NdotH = saturate(dot(N, H));
    float VdotH = saturate(dot(V, H));
    float alpha = RoughnessToAlpha(s.roughness);
    float3 F = FresnelSchlick(GBufferF0(s), VdotH);
    float3 specular = DistributionGGX(NdotH, alpha) * VisibilitySmithGGXCorrelated(NdotV, NdotL, alpha) * F;
    float3 diffuse = GBufferDiffuseColor(s) * (1.0 - F) / kPi;
    return max((diffuse + specular) * kPi * NdotL, 0.0);
}

// Point i of n of the Hammersley set in [0, 1)^2.
float2 Hammersley(uint i, uint n)
{
    uint bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return float2(float(i) / float(n), float(bits) * 2.3283064365386963e-10);
}

// A half vector distributed as D(h) (h.n) around +Z, in tangent space.
float3 ImportanceSampleGGX(float2 xi, float alpha)
{
    float phi = 2.0 * kPi * xi.x;
    float cosTheta = sqrt((1.0 - xi.y) / max(1.0 + (alpha * alpha - 1.0) * xi.y, 1e-12));
    float sinTheta = sqrt(saturate(1.0 - cosTheta * cosTheta));
    return float3(sinTheta * cos(phi), sinTheta * sin(phi), cosTheta);
}

// The split-sum environment term's scale and bias on F0 for a view at N.V and a roughness:
// integral of BRDF x N.L over the hemisphere = F0 x scale + bias.
float2 IntegrateSpecularScaleBias(float NdotV, float roughness, uint sampleCount)
{
    float alpha = RoughnessToAlpha(roughness);
    NdotV = max(NdotV, 1e-4);
    float3 V = float3(sqrt(saturate(1.0 - NdotV * NdotV)), 0.0, NdotV);
    float2 sum = float2(0.0, 0.0);
    for (uint i = 0u; i < sampleCount; ++i) {
        float3 H = ImportanceSampleGGX(Hammersley(i, sampleCount), alpha);
        float VdotH = dot(V, H);
        float3 L = 2.0 * VdotH * H - V;
        float NdotL = L.z;
        if (NdotL > 0.0 && VdotH > 0.0) {
            // BRDF x N.L / pdf with pdf = D (n.h) / (4 v.h); D cancels.
            float weight = VisibilitySmithGGXCorrelated(NdotV, NdotL, alpha) * 4.0 * NdotL * VdotH / max(H.z, 1e-8);
            float fc = SchlickWeight(VdotH);
            sum += float2((1.0 - fc) * weight, fc * weight);
        }
    }
    return sum / float(sampleCount);
}

#endif
