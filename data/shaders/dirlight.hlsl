// "dirlight": one directional light over the whole region (entries VS, PS), drawn by the light
// manager with additive blending into the accumulation image.
// Reads: t0-t3 G-buffer, t4 depth (lighting.hlsli); t5, t6 the two shadow cascades with the
// comparison sampler in s5, s6. Parameters: the shared light parameters, gLightDir (the
// direction the light travels), gLightColor (colour x brightness), gLightWVPcs0/1 (world to each
// cascade's clip space), gShadows (1 = use the cascades), gClipZ (camera depth-buffer values of
// the two cascade ends).
// Writes: reflected radiance, alpha 1.
#define LIGHT_PARAMETERS \
    float3   gLightDir;    \
    float4   gLightColor;  \
    float4x4 gLightWVPcs0; \
    float4x4 gLightWVPcs1; \
    float    gShadows;     \
    float2   gClipZ;
#include "common/lighting.hlsli"
#include "common/shadows.hlsli"

Texture2D gCascade0 : register(t5);
Texture2D gCascade1 : register(t6);
SamplerComparisonState gCascadeSampler0 : register(s5);
SamplerComparisonState gCascadeSampler1 : register(s6);

float4 VS(uint id : SV_VertexID) : SV_Position
{
    return FullScreenTriangle(id);
}

// View depth at which a depth-buffer value lies along this pixel's ray.
float SplitViewDepth(float2 regionUV, float depth)
{
    float3 p = PositionFromDepth(regionUV, depth, gInvWorldViewProj);
    return dot(p - gEyePos, gInvView[2].xyz);
}

// 1 = lit, 0 = in shadow. Each cascade covers its slice of the view; over the last tenth of the
// first slice the two are blended so the change of resolution does not show as a line. A cascade
// is read only where its result is used: most pixels need one.
float CascadedShadow(LitPixel p, float NdotL, float2 regionUV)
{
    float viewDepth = p.surface.viewDepth;
    float split0 = SplitViewDepth(regionUV, gClipZ.x);
    float split1 = SplitViewDepth(regionUV, gClipZ.y);
    float valid0 = 0.0, valid1 = 0.0;
    float s0 = 1.0, s1 = 1.0;
    if (viewDepth < split0) {
        s0 = SampleShadowOrtho(gCascade0, gCascadeSampler0, gLightWVPcs0, p.position, p.surface.normal, NdotL, valid0);
        float band = saturate((viewDepth - 0.9 * split0) / max(0.1 * split0, 1e-4));
        if (valid0 > 0.5 && band <= 0.0) return s0;
        s1 = SampleShadowOrtho(gCascade1, gCascadeSampler1, gLightWVPcs1, p.position, p.surface.normal, NdotL, valid1);
        if (valid1 < 0.5 || band <= 0.0) return valid0 > 0.5 ? s0 : (valid1 > 0.5 ? s1 : 1.0);
        return valid0 > 0.5 ? lerp(s0, s1, band) : s1;
    }
    s1 = SampleShadowOrtho(gCascade1, gCascadeSampler1, gLightWVPcs1, p.position, p.surface.normal, NdotL, valid1);
    if (valid1 < 0.5) {
        s0 = SampleShadowOrtho(gCascade0, gCascadeSampler0, gLightWVPcs0, p.position, p.surface.normal, NdotL, valid0);
        return valid0 > 0.5 ? s0 : 1.0;
    }
    // Fade out towards the end of the second slice instead of cutting off.
    float fade = saturate((viewDepth - 0.9 * split1) / max(0.1 * split1, 1e-4));
    return lerp(s1, 1.0, fade);
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    LitPixel p = ReadLitPixel(position);
    if (p.empty) return float4(0.0, 0.0, 0.0, 1.0);
    float len = length(gLightDir);
    float3 L = len > 1e-6 ? -gLightDir / len : float3(0.0, 1.0, 0.0);
    float3 radiance = PunctualReflectance(p.surface, p.surface.normal, p.view, L) * max(gLightColor.rgb, 0.0);
    float NdotL = dot(p.surface.normal, L);
    if (gShadows > 0.5 && NdotL > 0.0 && any(radiance > 0.0)) {
        float width, height;
        gNormalTarget.GetDimensions(width, height);
        float2 regionUV = RegionUV(position.xy / float2(width, height), gRegionScale, gRegionOffset);
        radiance *= CascadedShadow(p, NdotL, regionUV);
    }
    return float4(radiance, 1.0);
}
