// "gradient": Gradient (entries VS, PS), drawn over the region into the next swap-ring buffer.
// Reads t0 the input image (image sampler) when gInputImageConnected is 1.
// Parameters: gRegionScale, gRegionOffset, gAspect, gColor1 at gPosition1 and gColor2 at
// gPosition2 (straight colours; positions in region coordinates, (-1, -1) top-left, (1, 1)
// bottom-right). The ramp runs along the line between the two positions (x scaled by gAspect, so
// angles are true) and is flat beyond them; equal positions give colour 1.
// Writes the ramp colour, premultiplied, over the input: c.rgb c.a + in (1 - c.a).
#include "common/imagepass.hlsli"

cbuffer GradientParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
    float  gAspect;
    float4 gColor1;
    float4 gColor2;
    float2 gPosition1;
    float2 gPosition2;
    float  gInputImageConnected;
};

Texture2D gInput : register(t0);
SamplerState gInputSampler : register(s0);

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float2 scale = float2(gAspect, 1.0);
    float2 along = (gPosition2 - gPosition1) * scale;
    float2 p = (RegionPosition(i.uv) - gPosition1) * scale;
    float len2 = dot(along, along);
    float t = len2 > 1e-12 ? saturate(dot(p, along) / len2) : 0.0;
    float4 c = lerp(gColor1, gColor2, t);
    float4 o = float4(c.rgb * c.a, c.a);
    if (gInputImageConnected > 0.5)
        o += gInput.SampleLevel(gInputSampler, TargetUV(i.uv, gRegionScale, gRegionOffset), 0.0) * (1.0 - c.a);
    return o;
}
