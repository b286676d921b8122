// "prefilter_pbr": renders the image-lighting lookup texture once at start-up (entries mainVS,
// mainPS), 512 x 512 RG16F: x = N.V, y = roughness (texel centres), red = scale and green =
// bias on F0 of the split-sum specular term (brdf.hlsli). No inputs.
#include "common/brdf.hlsli"

static const uint kLookupSamples = 1024u;

float4 mainVS(uint id : SV_VertexID) : SV_Position
{
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    return float4(ndc, 0.0, 1.0);
}

float2 mainPS(float4 position : SV_Position) : SV_Target0
{
    float2 uv = position.xy / 512.0;
    return IntegrateSpecularScaleBias(uv.x, uv.y, kLookupSamples);
}
