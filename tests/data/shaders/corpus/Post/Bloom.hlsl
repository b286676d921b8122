// entries: ps:BrightPassPS ps:CombinePS
// Bloom: bright pass with a soft knee, then the blurred result added back.
#include "Fullscreen.hlsli"
#include "shared\common.h"

cbuffer Bloom : register(b0)
{
    float gThreshold;
    float gKnee;
    float gIntensity;
};

Texture2D gScene : register(t0);
Texture2D gBloom : register(t1);
SamplerState gLinear : register(s0);

float4 BrightPassPS(PostVSOut i) : SV_Target
{
    float3 c = gScene.Sample(gLinear, i.uv).rgb;
    float l = Luminance(c);
    float soft = clamp(l - gThreshold + gKnee, 0, 2 * gKnee);
    soft = soft * soft / (4 * gKnee + 1e-4);
    float contribution = max(soft, l - gThreshold) / max(l, 1e-4);
    return float4(c * contribution, 1);
}

float4 CombinePS(PostVSOut i) : SV_Target
{
    return gScene.Sample(gLinear, i.uv) + gBloom.Sample(gLinear, i.uv) * gIntensity;
}
