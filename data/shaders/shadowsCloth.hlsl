// "shadowsCloth": renders cloth into a depth map (entries VS, PS), drawn from the cloth's index
// buffer alone. Reads: t1 the cloth's current vertex buffer (records of common/cloth.hlsli, in the
// cloth's object space); constant buffer 0: gWorldViewProj (caster world x light view x light
// projection). Writes: depth only.
#include "common/shadow_caster.hlsli"
#include "common/cloth.hlsli"

StructuredBuffer<ClothVertex> gClothVertices : register(t1);

float4 VS(uint id : SV_VertexID) : SV_Position
{
    return ShadowClipPosition(mul(float4(ClothPosition(gClothVertices[id]), 1.0), gWorldViewProj));
}
