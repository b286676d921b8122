// "bloom": bloom extract and composite (entries VS, PSExtract, PSBloom), loaded by the
// post-process manager for the Bloom operator.
// PSExtract reads t0 source (linear, wrap) over gExtractRegionScale/Offset and writes, at half
// resolution, the part of each source texel's colour above gExtractThreshold, filtered by the
// 13-tap downsample of the bloom chain (bloomBlur.hlsl) with Karis' average: each of its five
// 4 x 4 boxes is weighted by 1 / (1 + luma), so one very bright pixel (a firefly) cannot dominate.
// The threshold is taken per texel (36 exact texel fetches, not 13 bilinear ones) so a small bright
// feature is not averaged under it before it counts.
// PSBloom reads t0 source and t1 the top of the upsampled chain (gBloomRegionScale of it, from
// the corner) through the cubic
// B-spline (gSpread as in bloomBlur.hlsl) and writes source + bloom x gIntensity.
#include "common/post.hlsli"
#include "common/color.hlsli"
#include "common/bspline.hlsli"

cbuffer BloomParameters : register(b0)
{
    float  gExtractThreshold;
    float2 gExtractRegionScale;
    float2 gExtractRegionOffset;
    float  gBloomRadius;
    float2 gBloomRegionScale;
    float2 gBloomRegionOffset;
    float  gIntensity;
    float2 gSpread;
};

Texture2D gSource : register(t0);
Texture2D gBloom : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gBloomSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float3 Extracted(float2 uv)
{
    float3 c = SafeColor(gSource.SampleLevel(gSourceSampler, uv, 0.0).rgb);
    float l = Luminance(c);
    return c * (max(l - gExtractThreshold, 0.0) / max(l, 1e-4));
}

float3 KarisTerm(float3 boxSum, float weight, inout float total)
{
    float3 mean = boxSum / 16.0;
    float w = weight / (1.0 + Luminance(mean));
    total += w;
    return mean * w;
}

float4 PSExtract(PostPixelIn i) : SV_Target0
{
    float w, h;
    gSource.GetDimensions(w, h);
    float2 size = float2(w, h);
    // The source texel corner under this texel's centre; the 6 x 6 texels around it feed the taps.
    float2 corner = round(SourceUV(i.uv, gExtractRegionScale, gExtractRegionOffset) * size);
    // Texel centres kept inside the region: nothing wraps in or bleeds from outside it.
    float2 lo = gExtractRegionOffset * size + 0.5;
    float2 hi = (gExtractRegionOffset + gExtractRegionScale) * size - 0.5;
    float3 centre = 0.0, topLeft = 0.0, topRight = 0.0, bottomLeft = 0.0, bottomRight = 0.0;
    [unroll] for (int y = 0; y < 6; ++y)
    {
        [unroll] for (int x = 0; x < 6; ++x)
        {
            float2 p = clamp(corner + float2(x - 2.5, y - 2.5), lo, hi);
            float3 c = Extracted(p / size);
            if (x >= 1 && x <= 4 && y >= 1 && y <= 4) centre += c;
            if (x <= 3 && y <= 3) topLeft += c;
            if (x >= 2 && y <= 3) topRight += c;
            if (x <= 3 && y >= 2) bottomLeft += c;
            if (x >= 2 && y >= 2) bottomRight += c;
        }
    }
    float total = 0.0;
    float3 sum = KarisTerm(centre, 0.5, total);
    sum += KarisTerm(topLeft, 0.125, total);
    sum += KarisTerm(topRight, 0.125, total);
    sum += KarisTerm(bottomLeft, 0.125, total);
    sum += KarisTerm(bottomRight, 0.125, total);
    return float4(SafeColor(sum / total), 1.0);
}

float4 PSBloom(PostPixelIn i) : SV_Target0
{
    float4 source = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv, gExtractRegionScale, gExtractRegionOffset), 0.0);
    float3 bloom = SampleBSpline(gBloom, gBloomSampler, SourceUV(i.uv, gBloomRegionScale, gBloomRegionOffset),
                                 1.0 - gSpread, gBloomRegionScale);
    return SafeColor(float4(source.rgb + bloom * max(gIntensity, 0.0), source.a));
}
