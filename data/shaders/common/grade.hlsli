// Colour-grading helpers shared by the CC passes: hue rotation about the grey axis, saturation
// about the luminance and the mask blend. All are the identity at zero adjustment and work on
// HDR values (no conversion through a [0, 1] colour model).
#ifndef QUOLM_GRADE_HLSLI
#define QUOLM_GRADE_HLSLI
#include "color.hlsli"

// Rotates the colour about the (1, 1, 1) axis by turns of a full circle (Rodrigues' formula).
float3 RotateHue(float3 c, float turns)
{
    float a = turns * 6.28318531;
    float s = sin(a), k = cos(a);
    const float3 axis = float3(0.57735027, 0.57735027, 0.57735027);
    return c * k + cross(axis, c) * s + axis * dot(axis, c) * (1.0 - k);
}

float3 Saturate(float3 c, float amount)
{
    float l = Luminance(c);
    return l + (c - l) * max(1.0 + amount, 0.0);
}

// Hue of a colour in turns (0 red, 1/6 yellow, 1/3 green, 1/2 cyan, 2/3 blue, 5/6 magenta).
float HueOf(float3 c)
{
    float mx = max(c.r, max(c.g, c.b));
    float mn = min(c.r, min(c.g, c.b));
    float d = mx - mn;
    if (d < 1e-6) return 0.0;
    float h;
    if (mx == c.r) h = (c.g - c.b) / d;
    else if (mx == c.g) h = 2.0 + (c.b - c.r) / d;
    else h = 4.0 + (c.r - c.g) / d;
    return frac(h / 6.0 + 1.0);
}

// With a mask, the correction applies where the mask is bright.
float3 MaskBlend(float3 original, float3 corrected, float4 mask, float maskConnected)
{
    float m = maskConnected > 0.5 ? saturate(Luminance(mask.rgb)) : 1.0;
    return lerp(original, corrected, m);
}

#endif
