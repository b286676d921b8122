// Default shader of the "Decal" operator (entries VS, PS). Draws the decal's unit box (position,
// normal, texture coordinate; front faces culled, no depth) and adds light to the G-buffer's
// emissive target where the scene's surfaces lie inside the box.
// Inputs: t0 G-buffer normal target, t1 depth target (point sampling), t2 "ImageIn" (optional,
// linear wrap); constant buffer 0: gWorldViewProj, gInvWorldViewProj, gInvView, gInvModel,
// gRegionScale, gRegionOffset, gTile, gEmissiveColor, gImageState.
// Output: emissive radiance, added (blend one, one).
#include "common/decal.hlsli"

struct DecalVertexIn
{
    float3 position : POSITION;
};

float4 VS(DecalVertexIn v) : SV_Position
{
    return mul(float4(v.position, 1.0), gWorldViewProj);
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    return PackEmissiveAddition(DecalRadiance(position));
}
