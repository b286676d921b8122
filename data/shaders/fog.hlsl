// "fog": squared-exponential, height-aware distance fog (entries VS, PS), loaded by the Fog
// operator (default path data/shaders/fog.hlsl). Reads t0 the image (linear clamp), t1 the
// G-buffer normal target, t2 the G-buffer material target, t3 the depth target (device depth,
// point). The world point comes from the depth through gInvWorldViewProj; its distance from
// gCameraPosition in units of gMaxDist, t, gives the fog amount
//     f(t) = (1 - exp(-d t^2)) / (1 - exp(-d)),  d = 3 at the ground (y = 0), thinning with height,
// so gMaxDist is where the fog is complete (95 % before the normalisation, exactly gFogColor at
// gMaxDist and beyond, and where nothing was drawn) while the near field stays clear: half the fog
// colour at 0.46 gMaxDist at the ground. gTime moves a slight drift in the density.
#include "common/post.hlsli"
#include "common/depth.hlsli"
#include "common/gbuffer.hlsli"

cbuffer FogParameters : register(b0)
{
    float4x4 gInvWorldViewProj;
    float2   gRegionScale;
    float2   gRegionOffset;
    float    gMaxDist;
    float3   gFogColor;
    float    gTime;
    float3   gCameraPosition;
};

Texture2D gImage : register(t0);
Texture2D gNormal : register(t1);
Texture2D gMaterial : register(t2);
Texture2D gDepth : register(t3);
SamplerState gImageSampler : register(s0);
SamplerState gNormalSampler : register(s1);
SamplerState gMaterialSampler : register(s2);
SamplerState gDepthSampler : register(s3);

static const float kDensity = 3.0;        // optical depth at gMaxDist near the ground
static const float kHeightFalloff = 0.05; // per metre above the ground

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 image = gImage.SampleLevel(gImageSampler, uv, 0.0);
    float4 nd = gNormal.SampleLevel(gNormalSampler, uv, 0.0);
    float depth = gDepth.SampleLevel(gDepthSampler, uv, 0.0).r;
    float fog = 1.0;
    if (!GBufferIsEmpty(nd) && depth < 1.0)
    {
        float3 world = PositionFromDepth(i.uv, depth, gInvWorldViewProj);
        float t = length(world - gCameraPosition) / max(gMaxDist, 1e-4);
        float height = max(0.5 * (world.y + gCameraPosition.y), 0.0);
        float density = kDensity * exp(-kHeightFalloff * height) * (1.0 + 0.05 * sin(gTime * 0.3));
        float f = (1.0 - exp(-density * t * t)) / max(1.0 - exp(-density), 1e-4);
        fog = t >= 1.0 ? 1.0 : saturate(f);
    }
    return SafeColor(float4(lerp(image.rgb, gFogColor, fog), image.a));
}
