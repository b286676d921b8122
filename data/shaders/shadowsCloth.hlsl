// "shadowsCloth": renders cloth into a depth map (entries VS, PS), drawn from the cloth's index
// buffer alone. Reads: t1 the cloth's simulated positions (one float4 per vertex, xyz in the
// cloth's object space); constant buffer 0: gWorldViewProj (caster world x light view x light
// projection). Writes: depth only.
#include "common/shadow_caster.hlsli"

StructuredBuffer<float4> gClothPositions : register(t1);

float4 VS(uint id : SV_VertexID) : SV_Position
{
    float3 p = gClothPositions[id].xyz;
    return ShadowClipPosition(mul(float4(p, 1.0), gWorldViewProj));
}
