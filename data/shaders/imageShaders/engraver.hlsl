// "engraver": engraving lines (entries VS, PS), loaded by the Engraver operator (default path
// data/shaders/imageShaders/engraver.hlsl). Parallel lines at gRotation radians, gScale x 100
// across the region height, whose width follows the darkness of t0 (dark = thick, shaped by
// gPower) around gLineCenter; gDistortionType 1 bends them with the normals and 2 with the depth
// of t1 (the normal-depth image), by gDistortionScale. gResolution is the region size in pixels.
#include "common/post.hlsli"
#include "common/color.hlsli"

cbuffer EngraverParameters : register(b0)
{
    float2 gResolution;
    float2 gRegionScale;
    float2 gRegionOffset;
    float  gScale;
    float  gRotation;
    float  gPower;
    float  gDistortionType;
    float  gDistortionScale;
    float  gLineCenter;
};

Texture2D gImage : register(t0);
Texture2D gNormalDepth : register(t1);
SamplerState gImageSampler : register(s0);
SamplerState gNormalDepthSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 image = gImage.SampleLevel(gImageSampler, uv, 0.0);
    float4 nd = gNormalDepth.SampleLevel(gNormalDepthSampler, uv, 0.0);
    float2 p = i.uv * float2(gResolution.x / max(gResolution.y, 1.0), 1.0);
    float s = sin(gRotation), c = cos(gRotation);
    float coord = (p.x * s + p.y * c) * max(gScale, 0.0) * 100.0;
    int type = int(gDistortionType + 0.5);
    if (type == 1) coord += dot(nd.xy, float2(c, -s)) * gDistortionScale * 10.0;
    else if (type == 2) coord += nd.w * gDistortionScale;
    float darkness = pow(saturate(1.0 - Luminance(saturate(image.rgb))), max(gPower, 1e-3));
    float distance = abs(frac(coord) - saturate(gLineCenter));
    distance = min(distance, 1.0 - distance);
    float aa = fwidth(coord) * 0.75 + 1e-4;
    // Near full darkness the line widens past its anti-aliased edge, so black stays solid black.
    float width = darkness * 0.5 + aa * smoothstep(0.9, 1.0, darkness);
    float ink = 1.0 - smoothstep(width - aa, width + aa, distance);
    return float4(lerp(float3(1.0, 1.0, 1.0), float3(0.0, 0.0, 0.0), ink * step(1e-3, darkness)), image.a);
}
