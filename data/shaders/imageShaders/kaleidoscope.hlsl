// Kaleidoscope: an ImageShader example (entries VS, PS). Mirrors wedges of its input image (t0,
// linear clamp) around the region's centre; without an input it folds a colour wheel.
// Parameters: gTime, gResolution, gRegionScale, gRegionOffset, gParam1.x segment count / 6 (1 =
// six mirrored wedges), gParam1.y rotation speed, gParam1.z zoom, gParam2.x 1 when t0 holds an
// image. Writes the folded texel.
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
    const float kPi = 3.14159265;
    float aspect = gResolution.y > 0.0 ? gResolution.x / gResolution.y : 1.0;
    float2 p = RegionPosition(i.uv) * float2(aspect, 1.0);
    float segments = max(floor(gParam1.x * 6.0), 1.0);
    float wedge = kPi / segments;
    float angle = atan2(p.y, p.x) + gTime * gParam1.y;
    angle = abs(fmod(abs(angle), 2.0 * wedge) - wedge);
    float r = length(p) / max(gParam1.z, 1e-3);
    float2 q = float2(cos(angle), sin(angle)) * r;
    if (gParam2.x > 0.5)
    {
        float2 uv = q / float2(aspect, 1.0) * 0.5 + 0.5;
        return gSource.SampleLevel(gSourceSampler, TargetUV(saturate(uv), gRegionScale, gRegionOffset), 0.0);
    }
    float3 c = 0.5 + 0.5 * cos(angle * 6.0 + r * 4.0 - gTime + float3(0.0, 2.1, 4.2));
    return float4(c * c, 1.0);
}
