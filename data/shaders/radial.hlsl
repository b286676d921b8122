// "radial": Radial (entries VS, PS), drawn over the region into the next swap-ring buffer.
// Reads t0 the input image (image sampler) when gInputImageConnected is 1.
// Parameters: gRegionScale, gRegionOffset, gAspect (region width / height), gColor1 (inside
// gRadius1), gColor2 (beyond gRadius2), colours straight (not premultiplied); gPosition the centre
// in region coordinates ((-1, -1) top-left, (1, 1) bottom-right). Radii are in units of half the
// region's height (x is scaled by gAspect, so the ramp is round).
// Writes the ramp colour, premultiplied, over the input: c.rgb c.a + in (1 - c.a).
#include "common/imagepass.hlsli"

cbuffer RadialParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
    float  gAspect;
    float4 gColor1;
    float4 gColor2;
    float2 gPosition;
    float  gRadius1;
    float  gRadius2;
    float  gInputImageConnected;
};

Texture2D gInput : register(t0);
SamplerState gInputSampler : register(s0);

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float2 d = (RegionPosition(i.uv) - gPosition) * float2(gAspect, 1.0);
    float r = length(d);
    float span = gRadius2 - gRadius1;
    float t = span > 1e-6 ? saturate((r - gRadius1) / span) : (r > gRadius1 ? 1.0 : 0.0);
    float4 c = lerp(gColor1, gColor2, t);
    float4 o = float4(c.rgb * c.a, c.a);
    if (gInputImageConnected > 0.5)
        o += gInput.SampleLevel(gInputSampler, TargetUV(i.uv, gRegionScale, gRegionOffset), 0.0) * (1.0 - c.a);
    return o;
}
