// Camera-facing round sprites for point lists drawn into the G-buffer (particles, fluid): what the
// vertex stage hands on, the geometry stage's corners and the pixel stage's ball-like normal and
// motion, and the soft blend over the surfaces already in the G-buffer (common/softsprite.hlsli:
// pixel t5, t6). Expects common/gbuffer_mesh.hlsli (gWorldView, gProj, gView, gWorldViewProjPrev).
#ifndef QUOLM_POINTSPRITE_HLSLI
#define QUOLM_POINTSPRITE_HLSLI

#include "softsprite.hlsli"

struct SpriteVertex
{
    float4 viewCentre : TEXCOORD0;  // w: 1 drawn, 0 skipped
    float4 prevClip   : TEXCOORD1;
};

struct SpritePixel
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;
    float3 viewPos  : TEXCOORD1;
    float4 clip     : TEXCOORD2;
    float4 clipPrev : TEXCOORD3;
};

SpriteVertex MakeSpriteVertex(float3 world, bool drawn)
{
    world = drawn ? world : float3(0.0, 0.0, 0.0);
    SpriteVertex o;
    o.viewCentre = float4(mul(float4(world, 1.0), gWorldView).xyz, drawn ? 1.0 : 0.0);
    o.prevClip = mul(float4(world, 1.0), gWorldViewProjPrev);
    return o;
}

// Half the sprite's edge for a size parameter; 0 (nothing drawn) for a broken one.
float SpriteHalfSize(float size)
{
    return abs(size) < 1e30 ? abs(size) * 0.5 : 0.0;
}

// Corner k (0-3, in strip order) of the sprite around v.
SpritePixel SpriteCorner(SpriteVertex v, float halfSize, int k)
{
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    SpritePixel o;
    o.viewPos = v.viewCentre.xyz + float3(corners[k] * halfSize, 0.0);
    o.clip = mul(float4(o.viewPos, 1.0), gProj);
    o.position = o.clip;
    o.clipPrev = v.prevClip;
    o.uv = corners[k] * float2(0.5, -0.5) + 0.5;
    return o;
}

// The pixel stage's input for a point drawn as one end of a line, without the geometry stage: the
// sprite's centre. A skipped point's end lies far outside the disc, so the pixel stage cuts away
// the segments that reach it.
SpritePixel SpriteLineEnd(SpriteVertex v)
{
    SpritePixel o;
    o.viewPos = v.viewCentre.xyz;
    o.clip = mul(float4(o.viewPos, 1.0), gProj);
    o.position = o.clip;
    o.clipPrev = v.prevClip;
    o.uv = v.viewCentre.w > 0.5 ? float2(0.5, 0.5) : float2(1000.0, 1000.0);
    return o;
}

// -1..1 across the sprite.
float2 SpriteOffset(SpritePixel i)
{
    return i.uv * 2.0 - 1.0;
}

// A sphere-like world normal across the sprite, so lights shade it as a small ball; round is
// 1 - |offset|^2, positive inside the disc. The offset's y follows the texture's v, which runs
// down the sprite, while view space's y runs up.
float3 SpriteWorldNormal(float2 offset, float round)
{
    float3 viewNormal = normalize(float3(offset.x, -offset.y, -sqrt(max(round, 0.0)) - 1e-3));
    return mul(viewNormal, transpose((float3x3)gView));
}

float2 SpriteVelocity(SpritePixel i)
{
    float2 current = NdcToUV(i.clip.xy / max(abs(i.clip.w), 1e-8) * sign(i.clip.w + 1e-20));
    float2 previous = NdcToUV(i.clipPrev.xy / max(abs(i.clipPrev.w), 1e-8) * sign(i.clipPrev.w + 1e-20));
    return current - previous;
}

// The sprite's surface over what the G-buffer held at the pixel, weighted by its softness. The
// albedo and material targets blend in the output merger (their alpha carries the weight); the
// normal, depth and emissive targets, whose alpha holds other values, are mixed here from the
// copies.
GBufferOutput BlendSpriteOverScene(GBufferSurface s, float4 pixelPosition, float fadeDistance)
{
    float4 sceneNormal = SceneNormalBehind(pixelPosition);
    float alpha = SpriteSoftness(s.viewDepth, sceneNormal, fadeDistance);
    GBufferOutput o = PackGBuffer(s);
    o.albedo.a = alpha;
    o.material.a = alpha;
    if (alpha < 1.0)
    {
        float3 n = lerp(sceneNormal.xyz, o.normal.xyz, alpha);
        o.normal.xyz = dot(n, n) > 1e-8 ? normalize(n) : o.normal.xyz;
        o.normal.w = lerp(ReadGBufferViewDepth(sceneNormal), o.normal.w, alpha);
        o.emissive = lerp(SceneEmissiveBehind(pixelPosition), o.emissive, alpha);
    }
    return o;
}

#endif
