// "toneMapping": the tone-mapping pass (entries mainVS, mainPS), loaded by the post-process
// manager for the ToneMapping operator. Maps linear HDR to the display: exposure, the ACES filmic
// fit (Narkowicz 2015), then the sRGB transfer function; "Sharpen" adds contrast-adaptive
// sharpening (the published CAS filter) on the mapped values.
// Reads t0 source (linear, wrap); gExposure, gSharpen (0 = off, 1 = strongest), region pair.
// Writes the display-encoded colour, alpha copied.
#include "common/post.hlsli"
#include "common/color.hlsli"

cbuffer ToneMappingParameters : register(b0)
{
    float  gExposure;
    float  gSharpen;
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

PostPixelIn mainVS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float3 FilmicCurve(float3 x)
{
    x = max(x, 0.0);
    return saturate((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14));
}

float3 MapTexel(float2 uv)
{
    float3 c = gSource.SampleLevel(gSourceSampler, uv, 0.0).rgb;
    if (any(isnan(c))) c = float3(0.0, 0.0, 0.0);
    return LinearToSrgb(FilmicCurve(c * max(gExposure, 0.0)));
}

float4 mainPS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 centre = gSource.SampleLevel(gSourceSampler, uv, 0.0);
    float3 e = MapTexel(uv);
    if (gSharpen > 0.0)
    {
        float w, h;
        gSource.GetDimensions(w, h);
        float2 t = float2(1.0 / w, 1.0 / h);
        float3 b = MapTexel(uv + float2(0.0, -t.y));
        float3 d = MapTexel(uv + float2(-t.x, 0.0));
        float3 f = MapTexel(uv + float2(t.x, 0.0));
        float3 hh = MapTexel(uv + float2(0.0, t.y));
        float3 mn = min(min(min(b, d), min(e, f)), hh);
        float3 mx = max(max(max(b, d), max(e, f)), hh);
        // Sharpen less where the neighbourhood is already near black or white.
        float3 amp = sqrt(saturate(min(mn, 1.0 - mx) / max(mx, 1e-5)));
        float3 wgt = amp * lerp(-0.125, -0.2, saturate(gSharpen));
        e = saturate((b + d + f + hh) * wgt + e) / (1.0 + 4.0 * wgt);
        e = saturate(e);
    }
    return float4(e, saturate(centre.a));
}
