// "shadowsInstanced": renders instanced shadow casters into a depth map (entries VS, PS). Reads:
// POSITION and the per-instance matrix stream WORLD0-WORLD3 (vertex slot 1, as "gbufferInstance");
// constant buffer 0: gWorldViewProj (caster world x light view x light projection), applied after
// each copy's matrix. Writes: depth only.
#include "common/shadow_caster.hlsli"

struct ShadowVertexIn
{
    float3 position : POSITION;
    float4 world0   : WORLD0;
    float4 world1   : WORLD1;
    float4 world2   : WORLD2;
    float4 world3   : WORLD3;
};

float4 VS(ShadowVertexIn v) : SV_Position
{
    float4x4 instance = float4x4(v.world0, v.world1, v.world2, v.world3);
    float4 world = mul(float4(v.position, 1.0), instance);
    return ShadowClipPosition(mul(world, gWorldViewProj));
}
