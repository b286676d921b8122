// Default shader of the "FSDecal" operator (entries VS, PS). As "decal", but drawn as one
// triangle over the whole region instead of the box, for boxes that fill the view.
// Inputs and output: see decal.hlsl.
#include "common/decal.hlsli"

float4 VS(uint id : SV_VertexID) : SV_Position
{
    return float4(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0, 0.0, 1.0);
}

float4 PS(float4 position : SV_Position) : SV_Target0
{
    return PackEmissiveAddition(DecalRadiance(position));
}
