// Camera-facing round sprites for point lists drawn into the G-buffer (particles, fluid): what the
// vertex stage hands on, the geometry stage's corners and the pixel stage's ball-like normal and
// motion. Expects common/gbuffer_mesh.hlsli (gWorldView, gProj, gView, gWorldViewProjPrev).
#ifndef QUOLM_POINTSPRITE_HLSLI
#define QUOLM_POINTSPRITE_HLSLI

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
// 1 - |offset|^2, positive inside the disc.
float3 SpriteWorldNormal(float2 offset, float round)
{
    float3 viewNormal = normalize(float3(offset.x, offset.y, -sqrt(max(round, 0.0)) - 1e-3));
    return mul(viewNormal, transpose((float3x3)gView));
}

float2 SpriteVelocity(SpritePixel i)
{
    float2 current = NdcToUV(i.clip.xy / max(abs(i.clip.w), 1e-8) * sign(i.clip.w + 1e-20));
    float2 previous = NdcToUV(i.clipPrev.xy / max(abs(i.clipPrev.w), 1e-8) * sign(i.clipPrev.w + 1e-20));
    return current - previous;
}

#endif
