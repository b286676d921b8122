// entries: ps:PSMain
// Percentage-closer soft shadows: blocker search, penumbra estimate, then a filter of that width.
#include "..\shadersettings.h"

cbuffer Light : register(b0)
{
    float gLightSize;
    float gNearPlane;
    unsigned int gBlockerSamples;
    unsigned int gFilterSamples;
};

Texture2D<float> gShadowMap : register(t0);
SamplerState gPointClamp : register(s0);
SamplerComparisonState gCompare : register(s1);

static const float2 Poisson[16] = {
    float2(-0.94201624, -0.39906216), float2(0.94558609, -0.76890725), float2(-0.094184101, -0.92938870),
    float2(0.34495938, 0.29387760), float2(-0.91588581, 0.45771432), float2(-0.81544232, -0.87912464),
    float2(-0.38277543, 0.27676845), float2(0.97484398, 0.75648379), float2(0.44323325, -0.97511554),
    float2(0.53742981, -0.47373420), float2(-0.26496911, -0.41893023), float2(0.79197514, 0.19090188),
    float2(-0.24188840, 0.99706507), float2(-0.81409955, 0.91437590), float2(0.19984126, 0.78641367),
    float2(0.14383161, -0.14100790)};

float4 PSMain(float4 pos : SV_Position, float4 shadowPos : TEXCOORD0) : SV_Target
{
    float2 uv = shadowPos.xy;
    float receiver = shadowPos.z;
    float searchWidth = gLightSize * (receiver - gNearPlane) / receiver;

    float blockerSum = 0;
    float blockers = 0;
    for (uint i = 0; i < gBlockerSamples && i < 16; ++i)
    {
        float d = gShadowMap.SampleLevel(gPointClamp, uv + Poisson[i] * searchWidth, 0);
        if (d < receiver) { blockerSum += d; blockers += 1; }
    }
    if (blockers < 1) return 1;
    float avgBlocker = blockerSum / blockers;
    float penumbra = (receiver - avgBlocker) * gLightSize / avgBlocker;

    float lit = 0;
    for (i = 0; i < gFilterSamples && i < 16; ++i)
        lit += gShadowMap.SampleCmpLevelZero(gCompare, uv + Poisson[i] * penumbra, receiver);
    return lit / max(i, 1);
}
