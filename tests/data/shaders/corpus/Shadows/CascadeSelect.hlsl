// entries: ps:PSMain
// Cascaded shadow maps: choose the cascade by view depth against the split distances.
#include "..\ShaderSettings.h"

cbuffer Cascades : register(b0)
{
    float4 gCascadeSplits[2];
    float4x4 gCascadeViewProj[SHADOW_CASCADES];
    float4 gCascadeColors[SHADOW_CASCADES];
    uint gDebugCascades;
};

Texture2DArray gShadowMaps : register(t0);
SamplerComparisonState gCompare : register(s0);

float4 PSMain(float4 pos : SV_Position, float3 world : TEXCOORD0, float viewDepth : TEXCOORD1) : SV_Target
{
    float splits[8] = (float[8])gCascadeSplits;
    int cascade = SHADOW_CASCADES - 1;
    for (int c = 0; c < SHADOW_CASCADES; ++c)
    {
        if (viewDepth < splits[c]) { cascade = c; break; }
    }
    float4 lightPos = mul(float4(world, 1), gCascadeViewProj[cascade]);
    float2 uv = lightPos.xy * float2(0.5, -0.5) + 0.5;
    float lit = gShadowMaps.SampleCmpLevelZero(gCompare, float3(uv, cascade), lightPos.z);
    float3 color = lit.xxx;
    if (gDebugCascades) color *= gCascadeColors[cascade].rgb;
    return float4(color, 1);
}
