// Shared by several test shaders, included from next to them.
#ifndef COMMON_HLSL
#define COMMON_HLSL

cbuffer PerFrame : register(b0)
{
    float4x4 gViewProj;
    float3   gCameraPos;   // a float3 followed by a float: packs into one register
    float    gTime;
    float    gExposure;
    float3   gSunDir;      // straddles nothing in HLSL (offset 84), std140 moves it to 96
    float2   gInvScreen;
    int      gFrame;
    float    gWeights[4];
};

float3 DecodeNormal(Texture2D tex, SamplerState s, float2 uv)
{
    return normalize(tex.Sample(s, uv).xyz * 2.0 - 1.0);
}

#endif
