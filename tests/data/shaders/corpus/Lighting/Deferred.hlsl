// entries: vs:GBufferVS ps:GBufferPS ps:LightingPS
// Deferred shading: G-buffer fill and a directional plus point-light resolve.
// The light list is the interface between the culling pass and this one.
#include "shared\common.h"

cbuffer Frame : register(b0) { FrameConstants gFrame; };
cbuffer Object : register(b1) { float4x4 gWorld; float4 gAlbedo; float gRoughness; float gMetalness; };

struct PointLight { float4 positionRadius; float4 color; };
StructuredBuffer<PointLight> gLights : register(t4);
Texture2D gGBuffer0 : register(t0);
Texture2D gGBuffer1 : register(t1);
Texture2D<float> gDepth : register(t2);
Texture2D gDiffuseMap : register(t3);
SamplerState gLinear : register(s0);

struct GBufferIn { float4 pos : SV_Position; float3 normal : NORMAL; float2 uv : TEXCOORD0; };
struct GBufferOut { float4 albedo : SV_Target0; float4 normal : SV_Target1; };

GBufferIn GBufferVS(float3 pos : POSITION, float3 normal : NORMAL, float2 uv : TEXCOORD0)
{
    GBufferIn o;
    float4 world = mul(float4(pos, 1), gWorld);
    o.pos = mul(world, gFrame.viewProj);
    o.normal = normalize(mul(normal, (float3x3)gWorld));
    o.uv = uv;
    return o;
}

GBufferOut GBufferPS(GBufferIn i)
{
    GBufferOut o;
    o.albedo = gDiffuseMap.Sample(gLinear, i.uv) * gAlbedo;
    o.normal = float4(normalize(i.normal) * 0.5 + 0.5, gRoughness);
    return o;
}

float4 LightingPS(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
    float4 albedo = gGBuffer0.Sample(gLinear, uv);
    float4 nr = gGBuffer1.Sample(gLinear, uv);
    float3 n = normalize(nr.xyz * 2 - 1);
    float depth = gDepth.Sample(gLinear, uv);
    float4 world = mul(float4(uv * float2(2, -2) + float2(-1, 1), depth, 1), gFrame.invViewProj);
    world /= world.w;
    float3 v = normalize(gFrame.cameraPos.xyz - world.xyz);
    float3 color = albedo.rgb * 0.05;
    for (uint i = 0; i < gFrame.lightCount; ++i)
    {
        PointLight light = gLights[i];
        float3 l = light.positionRadius.xyz - world.xyz;
        float dist = length(l);
        l /= dist;
        float atten = saturate(1 - dist / light.positionRadius.w);
        float3 h = normalize(l + v);
        float spec = pow(saturate(dot(n, h)), 2 / max(nr.w * nr.w, 0.01));
        color += (albedo.rgb / PI + spec) * light.color.rgb * saturate(dot(n, l)) * atten * atten;
    }
    return float4(color, 1);
}
