// The shared part of the shadow-caster programs: constant buffer 0 and the depth-only pixel stage.
#ifndef QUOLM_SHADOW_CASTER_HLSLI
#define QUOLM_SHADOW_CASTER_HLSLI

cbuffer ShadowParameters : register(b0)
{
    float4x4 gWorldViewProj;
};

// Points in front of the near plane keep their x, y and land on depth 0 ("pancaking").
float4 ShadowClipPosition(float4 clip)
{
    if (clip.w > 0.0) clip.z = max(clip.z, 0.0);
    return clip;
}

void PS()
{
}

#endif
