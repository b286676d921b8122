// The shared part of the decal shaders: finds the scene surface under a pixel from the depth
// target, tests it against the decal's unit box and returns the light to add.
#ifndef QUOLM_DECAL_HLSLI
#define QUOLM_DECAL_HLSLI

#include "gbuffer.hlsli"
#include "depth.hlsli"
#include "color.hlsli"

cbuffer DecalParameters : register(b0)
{
    float4x4 gWorldViewProj;     // the box
    float4x4 gInvWorldViewProj;  // inverse of the camera's view x projection
    float4x4 gInvView;
    float4x4 gInvModel;          // world space to the box's space
    float2   gRegionScale;
    float2   gRegionOffset;
    float2   gTile;
    float4   gEmissiveColor;
    float2   gImageState;        // x: an image is bound in t2; y: its texels are sRGB-encoded
};

Texture2D gNormalTarget : register(t0);
Texture2D gDepthTarget  : register(t1);
Texture2D gImage        : register(t2);
SamplerState gPointSampler  : register(s0);
SamplerState gDepthSampler  : register(s1);
SamplerState gImageSampler  : register(s2);

// The light a decal adds at a pixel (SV_Position), zero where no surface lies inside the box.
float3 DecalRadiance(float4 pixelPosition)
{
    float width, height;
    gDepthTarget.GetDimensions(width, height);
    float2 targetUV = pixelPosition.xy / float2(width, height);
    float4 normalTexel = gNormalTarget.SampleLevel(gPointSampler, targetUV, 0.0);
    if (GBufferIsEmpty(normalTexel)) return float3(0.0, 0.0, 0.0);
    float depth = gDepthTarget.SampleLevel(gDepthSampler, targetUV, 0.0).r;
    float3 world = PositionFromDepth(RegionUV(targetUV, gRegionScale, gRegionOffset), depth, gInvWorldViewProj);
    float3 local = mul(float4(world, 1.0), gInvModel).xyz;
    float3 outside = abs(local) - 0.5;
    if (max(outside.x, max(outside.y, outside.z)) > 0.0) return float3(0.0, 0.0, 0.0);

    // Projected along the box's Z axis: U to +X, V down from +Y; faded towards the Z faces.
    float2 uv = float2(local.x + 0.5, 0.5 - local.y) * gTile;
    float3 color = float3(1.0, 1.0, 1.0);
    float alpha = 1.0;
    if (gImageState.x > 0.5) {
        float4 texel = gImage.SampleLevel(gImageSampler, uv, 0.0);
        color = gImageState.y > 0.5 ? SrgbToLinear(texel.rgb) : max(texel.rgb, 0.0);
        alpha = saturate(texel.a);
    }
    float fade = 1.0 - smoothstep(0.4, 0.5, abs(local.z));
    return color * alpha * fade * max(gEmissiveColor.rgb, 0.0);
}

#endif
