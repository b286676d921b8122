// G-buffer channel packing: the one place that knows which value lives in which channel.
// Every pass that writes or reads the G-buffer includes this file and uses the functions below.
//
//   target 0  albedo    RGBA16F  rgb linear base colour            a  coverage (base alpha)
//   target 1  normal    RGBA16F  xyz world-space unit normal       w  linear view depth (metres)
//   target 2  material  RGBA16F  r roughness  g metalness  b dielectric specular reflectance (F0)
//                                a  shading model (0 = standard metal/roughness)
//   target 3  emissive  RGBA16F  rgb emitted radiance              a  image-lighting multiplier
//   target 4  velocity  RG16F    current UV - previous UV in the region's UV units
//
// "Nothing drawn": a freshly reset G-buffer has normal.w = 65504 and material.rgb = 65504 (the
// largest 16-bit float), so a depth of 65504 can never be a surface.
#ifndef QUOLM_GBUFFER_HLSLI
#define QUOLM_GBUFFER_HLSLI

static const float kGBufferEmpty = 65504.0;

struct GBufferSurface
{
    float3 albedo;
    float  coverage;
    float3 normal;        // world space, unit length
    float  viewDepth;     // view-space z of the surface
    float  roughness;
    float  metalness;
    float  specular;      // F0 of the non-metallic part
    float3 emissive;
    float  iblMultiplier;
    float2 velocity;
};

struct GBufferOutput
{
    float4 albedo   : SV_Target0;
    float4 normal   : SV_Target1;
    float4 material : SV_Target2;
    float4 emissive : SV_Target3;
    float2 velocity : SV_Target4;
};

GBufferSurface DefaultGBufferSurface()
{
    GBufferSurface s;
    s.albedo = float3(0.2, 0.2, 0.2);
    s.coverage = 1.0;
    s.normal = float3(0.0, 1.0, 0.0);
    s.viewDepth = 0.0;
    s.roughness = 0.6;
    s.metalness = 0.5;
    s.specular = 0.01;
    s.emissive = float3(0.0, 0.0, 0.0);
    s.iblMultiplier = 0.0;
    s.velocity = float2(0.0, 0.0);
    return s;
}

// Values are kept finite and in range here, so no later pass meets NaN or negative colour.
GBufferOutput PackGBuffer(GBufferSurface s)
{
    GBufferOutput o;
    float len = length(s.normal);
    float3 n = len > 1e-6 ? s.normal / len : float3(0.0, 0.0, 0.0);
    o.albedo = float4(max(s.albedo, 0.0), saturate(s.coverage));
    o.normal = float4(n, clamp(s.viewDepth, -60000.0, 60000.0));
    o.material = float4(clamp(s.roughness, 0.02, 1.0), saturate(s.metalness), saturate(s.specular), 0.0);
    o.emissive = float4(clamp(s.emissive, 0.0, 60000.0), max(s.iblMultiplier, 0.0));
    o.velocity = clamp(s.velocity, -60000.0, 60000.0);
    return o;
}

// What an additive pass (decals) writes into the emissive target: radiance only, so the
// image-lighting multiplier in alpha stays as the surface wrote it.
float4 PackEmissiveAddition(float3 radiance)
{
    return float4(clamp(radiance, 0.0, 60000.0), 0.0);
}

bool GBufferIsEmpty(float4 normalTexel)
{
    return normalTexel.w >= 65000.0;
}

GBufferSurface UnpackGBuffer(float4 albedo, float4 normal, float4 material, float4 emissive, float2 velocity)
{
    GBufferSurface s;
    s.albedo = albedo.rgb;
    s.coverage = albedo.a;
    s.normal = normal.xyz;
    s.viewDepth = normal.w;
    s.roughness = material.r;
    s.metalness = material.g;
    s.specular = material.b;
    s.emissive = emissive.rgb;
    s.iblMultiplier = emissive.a;
    s.velocity = velocity;
    return s;
}

float3 ReadGBufferNormal(float4 normalTexel) { return normalTexel.xyz; }
float ReadGBufferViewDepth(float4 normalTexel) { return normalTexel.w; }

// Specular reflectance at normal incidence for the metal/roughness model: the dielectric F0
// for non-metals, the base colour for metals.
float3 GBufferF0(GBufferSurface s)
{
    return lerp(s.specular.xxx, s.albedo, s.metalness);
}
float3 GBufferDiffuseColor(GBufferSurface s)
{
    return s.albedo * (1.0 - s.metalness);
}

#endif
