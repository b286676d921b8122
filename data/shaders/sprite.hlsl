// "data/shaders/sprite.hlsl": Sprite (entries VS, PS), drawn with source-alpha blending over the
// region of the current image.
// Vertex input: POSITION of the unit quad (corners (0, 0) to (1, 1)); the corner is also the UV
// (v grows downwards, like the region's pixels). gScreen (world x projection) places it.
// Reads t0 the sprite texture (linear clamp sampler).
// Parameters: gScreen, gColor (multiplies the texel), gGlitch (0 = off; the fraction of the
// sprite's width by which rows of 1/32 of its height jump sideways, changing 12 times a second),
// gTime. Writes the texel x gColor with straight alpha.
cbuffer SpriteParameters : register(b0)
{
    float4x4 gScreen;
    float4   gColor;
    float    gGlitch;
    float    gTime;
};

Texture2D gTexture : register(t0);
SamplerState gTextureSampler : register(s0);

struct SpriteVertexIn
{
    float3 position : POSITION;
};

struct SpritePixelIn
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;
};

SpritePixelIn VS(SpriteVertexIn v)
{
    SpritePixelIn o;
    o.position = mul(float4(v.position, 1.0), gScreen);
    o.uv = v.position.xy;
    return o;
}

float Hash(float2 p)
{
    return frac(sin(dot(p, float2(12.9898, 78.233))) * 43758.5453);
}

float4 PS(SpritePixelIn i) : SV_Target0
{
    float2 uv = i.uv;
    if (gGlitch != 0.0)
    {
        float row = floor(uv.y * 32.0);
        float tick = floor(gTime * 12.0);
        float jump = Hash(float2(row, tick));
        uv.x += jump > 0.7 ? (Hash(float2(tick, row)) - 0.5) * gGlitch : 0.0;
    }
    return gTexture.SampleLevel(gTextureSampler, uv, 0.0) * gColor;
}
