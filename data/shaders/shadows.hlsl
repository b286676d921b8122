// "shadows": renders shadow casters into a depth map (entries VS, PS), for the directional
// cascades and the spot map. Reads: POSITION; constant buffer 0: gWorldViewProj (caster world x
// light view x light projection). Writes: depth only.
// Casters in front of the map's near plane are flattened onto it instead of being clipped, so
// objects between the light and the covered slice still cast their shadow into it.
#include "common/shadow_caster.hlsli"

struct ShadowVertexIn
{
    float3 position : POSITION;
};

float4 VS(ShadowVertexIn v) : SV_Position
{
    return ShadowClipPosition(mul(float4(v.position, 1.0), gWorldViewProj));
}
