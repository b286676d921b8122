// "mask": MaskImage (entries VS, PS), drawn over the whole destination.
// Reads t0 the source image and t1 the mask (image sampler: point, wrap), at the same UV.
// Parameters: gChannelMask (float4) weights the mask's channels, gThreshold, gInvert (> 0.5 inverts).
// Writes the source texel where dot(mask, gChannelMask) > gThreshold (inverted: <=), else 0.
#include "common/imagepass.hlsli"

cbuffer MaskParameters : register(b0)
{
    float4 gChannelMask;
    float  gThreshold;
    float  gInvert;
};

Texture2D gSource : register(t0);
Texture2D gMask   : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gMaskSampler   : register(s1);

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float4 source = gSource.SampleLevel(gSourceSampler, i.uv, 0.0);
    float value = dot(gMask.SampleLevel(gMaskSampler, i.uv, 0.0), gChannelMask);
    bool pass = value > gThreshold;
    if (gInvert > 0.5) pass = !pass;
    return pass ? source : float4(0.0, 0.0, 0.0, 0.0);
}
