// "blend": Blend (entries VS, PS), drawn over the whole destination.
// Reads t0 image A (below), t1 image B (on top), t2 the mask (image sampler: point, wrap), all at
// the same UV. Colours are premultiplied by their alpha.
// Parameters: gColorMode 0 Normal, 1 Add, 2 Mul, 3 Diff; gAlphaMode 0 Normal, 1 MaskA, 2 MaskB,
// 3 Opaque; gMaskConnected (1 when t2 holds a mask).
// With m the mask's luminance clamped to [0, 1] (1 without a mask), b = B x m and a = A:
//   Normal: b + a (1 - b.a)            Add:  b + a
//   Mul:    b a + b (1 - a.a) + a (1 - b.a)
//   Diff:   b + a - 2 min(b a.a, a b.a)
// Alpha: Normal a.a + b.a - a.a b.a, MaskA a.a, MaskB b.a, Opaque 1.
#include "common/color.hlsli"
#include "common/imagepass.hlsli"

cbuffer BlendParameters : register(b0)
{
    float gColorMode;
    float gAlphaMode;
    float gMaskConnected;
};

Texture2D gImageA : register(t0);
Texture2D gImageB : register(t1);
Texture2D gImageMask : register(t2);
SamplerState gSamplerA : register(s0);
SamplerState gSamplerB : register(s1);
SamplerState gSamplerMask : register(s2);

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float4 a = gImageA.SampleLevel(gSamplerA, i.uv, 0.0);
    float4 b = gImageB.SampleLevel(gSamplerB, i.uv, 0.0);
    float m = 1.0;
    if (gMaskConnected > 0.5) m = saturate(Luminance(gImageMask.SampleLevel(gSamplerMask, i.uv, 0.0).rgb));
    b *= m;

    int colorMode = int(gColorMode);
    float3 c;
    if (colorMode == 1)
        c = b.rgb + a.rgb;
    else if (colorMode == 2)
        c = b.rgb * a.rgb + b.rgb * (1.0 - a.a) + a.rgb * (1.0 - b.a);
    else if (colorMode == 3)
        c = b.rgb + a.rgb - 2.0 * min(b.rgb * a.a, a.rgb * b.a);
    else
        c = b.rgb + a.rgb * (1.0 - b.a);

    int alphaMode = int(gAlphaMode);
    float alpha;
    if (alphaMode == 1)
        alpha = a.a;
    else if (alphaMode == 2)
        alpha = b.a;
    else if (alphaMode == 3)
        alpha = 1.0;
    else
        alpha = a.a + b.a - a.a * b.a;
    return float4(max(c, 0.0), alpha);
}
