// "ccColor": hue, saturation and luminance per colour band (entries VS, PS), loaded by the
// post-process manager for the CCColor operator. Reads t0 source, t1 mask; gRed .. gMagenta are
// (hue shift in turns, saturation change, luminance change) of the band around that hue; a pixel
// takes the bands of its own hue, weighted by a tent over the neighbouring band centres and by
// its chroma (grey pixels stay as they are). gMaskImageConnected.
#include "common/post.hlsli"
#include "common/grade.hlsli"

cbuffer CCColorParameters : register(b0)
{
    float3 gRed;
    float3 gOrange;
    float3 gYellow;
    float3 gGreen;
    float3 gAqua;
    float3 gBlue;
    float3 gPurple;
    float3 gMagenta;
    float2 gRegionScale;
    float2 gRegionOffset;
    float2 gScreenSize;
    float  gMaskImageConnected;
};

Texture2D gSource : register(t0);
Texture2D gMask : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gMaskSampler : register(s1);

// Band centres in turns: red 0, orange 30, yellow 60, green 120, aqua 180, blue 240,
// purple 270, magenta 300 degrees.
static const float kCentres[8] = {0.0, 0.0833333, 0.1666667, 0.3333333, 0.5, 0.6666667, 0.75, 0.8333333};

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gSource.SampleLevel(gSourceSampler, uv, 0.0);
    float3 bands[8] = {gRed, gOrange, gYellow, gGreen, gAqua, gBlue, gPurple, gMagenta};
    float hue = HueOf(source.rgb);
    float3 adjust = 0.0;
    float total = 0.0;
    [unroll] for (int b = 0; b < 8; ++b)
    {
        float prev = kCentres[(b + 7) % 8];
        float next = kCentres[(b + 1) % 8];
        float d = hue - kCentres[b];
        d -= round(d);
        float width = d < 0.0 ? frac(kCentres[b] - prev + 1.0) : frac(next - kCentres[b] + 1.0);
        float w = saturate(1.0 - abs(d) / max(width, 1e-3));
        adjust += bands[b] * w;
        total += w;
    }
    adjust /= max(total, 1e-6);
    float mx = max(source.r, max(source.g, source.b));
    float mn = min(source.r, min(source.g, source.b));
    float chroma = saturate((mx - mn) / max(mx, 1e-4));
    adjust *= chroma;
    float3 c = RotateHue(source.rgb, adjust.x);
    c = Saturate(c, adjust.y);
    c *= max(1.0 + adjust.z, 0.0);
    c = MaskBlend(source.rgb, c, gMask.SampleLevel(gMaskSampler, uv, 0.0), gMaskImageConnected);
    return SafeColor(float4(c, source.a));
}
