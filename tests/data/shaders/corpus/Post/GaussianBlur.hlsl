// entries: vs:FullscreenVS ps:BlurPS
// Separable Gaussian blur; the direction comes from the constant buffer.
#include "..\shadersettings.h"
#include "fullscreen.hlsli"

cbuffer Blur : register(b0)
{
    float2 gTexelDirection;   // (1/width, 0) or (0, 1/height)
    float gSigma;
};

Texture2D gSource : register(t0);
SamplerState gLinearClamp : register(s0);

float4 BlurPS(PostVSOut i) : SV_Target
{
    float weights[BLUR_RADIUS + 1];
    float total = 0;
    for (int k = 0; k <= BLUR_RADIUS; ++k)
    {
        weights[k] = exp(-0.5 * k * k / (gSigma * gSigma));
        total += k == 0 ? weights[k] : 2 * weights[k];
    }
    float4 sum = gSource.SampleLevel(gLinearClamp, i.uv, 0) * weights[0];
    for (k = 1; k <= BLUR_RADIUS; ++k)
    {
        float2 offset = gTexelDirection * k;
        sum += (gSource.SampleLevel(gLinearClamp, i.uv + offset, 0) + gSource.SampleLevel(gLinearClamp, i.uv - offset, 0)) * weights[k];
    }
    return sum / total;
}
