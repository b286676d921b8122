// "copy": the copy pass (entries VS, PS, PSDepth, PSDither). Copies a texture into a target over a region.
// Inputs: t0 source with the image sampler (point, wrap) in s0; constant buffer 0: gScale (the
// source is read at UV / gScale, so 0.5 enlarges), gResolution (region size in pixels),
// gRegionScale / gRegionOffset (the region relative to the source size).
// PS writes the source texel; PSDepth also writes its red channel as the depth; PSDither adds
// noise of one 8-bit step for the final image (see there).
#include "common/noise.hlsli"
cbuffer CopyParameters : register(b0)
{
    float  gScale;
    float2 gResolution;
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

struct CopyPixelIn
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;
};

// One triangle covering the viewport: (0, 0) is the region's top-left corner.
CopyPixelIn VS(uint id : SV_VertexID)
{
    CopyPixelIn o;
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    o.position = float4(ndc, 0.0, 1.0);
    o.uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    return o;
}

float2 SourceUV(float2 uv)
{
    float scale = abs(gScale) > 1e-6 ? gScale : 1.0;
    return (uv * gRegionScale + gRegionOffset) / scale;
}

float4 PS(CopyPixelIn i) : SV_Target0
{
    return gSource.SampleLevel(gSourceSampler, SourceUV(i.uv), 0.0);
}

struct DepthOut
{
    float4 color : SV_Target0;
    float  depth : SV_Depth;
};

DepthOut PSDepth(CopyPixelIn i)
{
    DepthOut o;
    o.color = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv), 0.0);
    o.depth = saturate(o.color.r);
    return o;
}

// The final image into an 8-bit target: without noise a slow gradient shows 1/255 steps. Noise
// with a triangular distribution of +-1 step (the sum of two uniform hashes) makes the average of
// the quantised values equal the input and its error independent of the signal. It hashes the
// pixel position only, so the same frame always gives the same bytes. Values within a step of 0
// or 1 get proportionally less, so black and white stay exact. Alpha is not dithered.
float4 PSDither(CopyPixelIn i) : SV_Target0
{
    float4 c = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv), 0.0);
    uint2 pixel = uint2(i.position.xy);
    uint seed = HashUint(pixel.x + HashUint(pixel.y));
    float noise = Random01(seed) + Random01(seed) - 1.0;
    float3 v = saturate(c.rgb);
    float3 amplitude = saturate(min(v, 1.0 - v) * 255.0);
    return float4(v + noise * amplitude / 255.0, c.a);
}
