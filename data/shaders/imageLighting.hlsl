// "imageLighting": split-sum image-based lighting from an environment cube (entries VS, PS),
// added (one, one) to the destination over the region.
// Reads: t0-t3 G-buffer, t4 depth (lighting.hlsli); t5 the environment cube (linear, mips), whose
// mip level m of M holds the GGX-prefiltered radiance for roughness m / (M - 1); t6 the
// 512 x 512 scale/bias lookup of "prefilter_pbr". Parameters: the shared light parameters.
// Writes: the environment's diffuse and specular light x the surface's image-lighting multiplier.
#include "common/lighting.hlsli"

TextureCube gEnvironment : register(t5);
Texture2D gLookup : register(t6);
SamplerState gEnvironmentSampler : register(s5);
SamplerState gLookupSampler : register(s6);

float4 VS(uint id : SV_VertexID) : SV_Position
{
    return FullScreenTriangle(id);
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    LitPixel p = ReadLitPixel(position);
    if (p.empty || p.surface.iblMultiplier <= 0.0) return float4(0.0, 0.0, 0.0, 0.0);
    float3 N = p.surface.normal;
    float3 V = p.view;
    float NdotV = saturate(dot(N, V));
    float3 R = 2.0 * dot(N, V) * N - V;

    float width, height, levels;
    gEnvironment.GetDimensions(0, width, height, levels);
    float lastLevel = max(levels - 1.0, 0.0);
    float roughness = saturate(p.surface.roughness);
    float3 prefiltered = max(gEnvironment.SampleLevel(gEnvironmentSampler, R, roughness * lastLevel).rgb, 0.0);
    // The roughest level is a wide lobe around N: close to the cosine-weighted irradiance / pi.
    float3 irradiance = max(gEnvironment.SampleLevel(gEnvironmentSampler, N, lastLevel).rgb, 0.0);

    // Texel centres span [0.5 / 512, 1 - 0.5 / 512]; clamping keeps point sampling off the wrap.
    float2 lookupUV = clamp(float2(NdotV, roughness), 0.5 / 512.0, 1.0 - 0.5 / 512.0);
    float2 scaleBias = gLookup.SampleLevel(gLookupSampler, lookupUV, 0.0).rg;
    float3 f0 = GBufferF0(p.surface);
    float3 specularWeight = f0 * scaleBias.x + scaleBias.y;
    float3 diffuse = GBufferDiffuseColor(p.surface) * (1.0 - specularWeight) * irradiance;
    float3 specular = prefiltered * specularWeight;
    return float4(max(diffuse + specular, 0.0) * p.surface.iblMultiplier, 0.0);
}
