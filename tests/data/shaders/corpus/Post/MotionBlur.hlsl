// entries: ps:VelocityPS ps:MotionBlurPS
// Camera motion blur: screen velocity from the previous frame's matrix, sampled along it.
#include "Shared\Common.h"

cbuffer Motion : register(b0)
{
    FrameConstants gFrame;
    float4x4 gPrevViewProj;
    unsigned int gSamples;
    float gScale;
};

Texture2D<float> gDepth : register(t0);
Texture2D gColor : register(t1);
Texture2D<float2> gVelocity : register(t2);
SamplerState gPointClamp : register(s0);

float2 VelocityPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float depth = gDepth.Sample(gPointClamp, uv);
    float4 clip = float4(uv * float2(2, -2) + float2(-1, 1), depth, 1);
    float4 world = mul(clip, gFrame.invViewProj);
    world /= world.w;
    float4 prev = mul(world, gPrevViewProj);
    prev /= prev.w;
    return (clip.xy - prev.xy) * float2(0.5, -0.5);
}

float4 MotionBlurPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float2 velocity = gVelocity.Sample(gPointClamp, uv) * gScale;
    float4 sum = 0;
    for (uint i = 0; i < gSamples; ++i)
    {
        float t = (i + 0.5) / gSamples - 0.5;
        sum += gColor.SampleLevel(gPointClamp, uv + velocity * t, 0);
    }
    return sum / max(i, 1);
}
