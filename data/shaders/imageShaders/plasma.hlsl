// Plasma: an ImageShader example (entries VS, PS). Ignores its input image.
// Parameters: gTime, gResolution (region size in pixels), gParam1.x pattern scale, gParam1.y
// speed, gParam2 (rgb) colour phase offsets. Writes an opaque, linear colour in [0, 1].
#include "common/imagepass.hlsli"

cbuffer ImageShaderParameters : register(b0)
{
    float  gTime;
    float2 gResolution;
    float2 gRegionScale;
    float2 gRegionOffset;
    float3 gParam1;
    float3 gParam2;
    float3 gParam3;
};

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float aspect = gResolution.y > 0.0 ? gResolution.x / gResolution.y : 1.0;
    float2 p = RegionPosition(i.uv) * float2(aspect, 1.0) * 3.0 * gParam1.x;
    float t = gTime * gParam1.y;
    float v = sin(p.x + t) + sin(p.y * 1.3 - t * 0.7) + sin((p.x + p.y) * 0.8 + t * 1.1) +
              sin(length(p + float2(sin(t * 0.5), cos(t * 0.3)) * 2.0) * 1.5);
    float3 c = 0.5 + 0.5 * cos(v * 1.5 + float3(0.0, 2.1, 4.2) * gParam2);
    return float4(c * c, 1.0);
}
