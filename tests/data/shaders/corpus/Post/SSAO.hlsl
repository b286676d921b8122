// entries: vs:FullscreenVS ps:SsaoPS
// Screen-space ambient occlusion with a normal-oriented hemisphere kernel (Crytek/Bavoil style).
#include "Fullscreen.hlsli"
#include "..\shadersettings.h"
#include "..\Shared\Common.h"

cbuffer Ssao : register(b0)
{
    FrameConstants gFrame;
    float4 gKernel[SSAO_KERNEL];
    float4x4 gProjection;
    float gRadius;
    float gBias;
    unsigned int gSampleCount;
};

Texture2D<float> gDepth : register(t0);
Texture2D gNormals : register(t1);
Texture2D gNoise : register(t2);
SamplerState gPointClamp : register(s0);
SamplerState gPointWrap : register(s1);

float3 ViewPosition(float2 uv)
{
    float depth = gDepth.SampleLevel(gPointClamp, uv, 0);
    float4 clip = float4(uv * float2(2, -2) + float2(-1, 1), depth, 1);
    float4 view = mul(clip, gFrame.invViewProj);
    return view.xyz / view.w;
}

float4 SsaoPS(PostVSOut i) : SV_Target
{
    float3 origin = ViewPosition(i.uv);
    float3 normal = normalize(gNormals.Sample(gPointClamp, i.uv).xyz * 2 - 1);
    float3 random = gNoise.Sample(gPointWrap, i.uv * gFrame.screenSize.xy / 4).xyz * 2 - 1;
    float3 tangent = normalize(random - normal * dot(random, normal));
    float3x3 tbn = float3x3(tangent, cross(normal, tangent), normal);

    float occlusion = 0;
    for (unsigned int s = 0; s < gSampleCount && s < SSAO_KERNEL; ++s)
    {
        float3 p = origin + mul(gKernel[s].xyz, tbn) * gRadius;
        float4 offset = mul(float4(p, 1), gProjection);
        offset.xy = offset.xy / offset.w * float2(0.5, -0.5) + 0.5;
        float sampleDepth = ViewPosition(offset.xy).z;
        float range = smoothstep(0, 1, gRadius / abs(origin.z - sampleDepth));
        occlusion += (sampleDepth >= p.z + gBias ? 1 : 0) * range;
    }
    return 1 - occlusion / max(gSampleCount, 1);
}
