// Tunnel: an ImageShader example (entries VS, PS). Textures the tunnel with its input image when
// one is bound (t0, linear clamp), else a checker pattern.
// Parameters: gTime, gResolution, gParam1.x speed, gParam1.y twist, gParam2 (rgb) tint, gParam3.x
// 1 when t0 holds an image (the operator leaves it 1 by default: connect an input or set it to 0).
// Writes an opaque, linear colour, darker with distance.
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

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float aspect = gResolution.y > 0.0 ? gResolution.x / gResolution.y : 1.0;
    float2 p = RegionPosition(i.uv) * float2(aspect, 1.0);
    float r = max(length(p), 1e-3);
    float angle = atan2(p.y, p.x) / 6.2831853 + 0.5;
    float depth = 0.5 / r + gTime * gParam1.x;
    float2 tuv = float2(angle + gParam1.y * 0.1 * depth, depth);
    float3 c;
    if (gParam3.x > 0.5)
        c = gSource.SampleLevel(gSourceSampler, frac(tuv), 0.0).rgb;
    else
        c = (fmod(floor(tuv.x * 16.0) + floor(tuv.y * 4.0), 2.0) < 1.0 ? 0.9 : 0.15).xxx;
    return float4(c * gParam2 * saturate(r * 1.5), 1.0);
}
