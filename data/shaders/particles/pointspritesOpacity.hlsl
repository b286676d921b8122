// "particles//pointspritesOpacity" (SmokeRender), entries VS, GS, PS: the sorted particles drawn
// back to front as soft, alpha-blended sprites (gWorldView, gProj), each lit by the light it
// receives through the smoke in front of it, read once per particle at its centre from the opacity
// map (geometry t0, gLightViewProj), and fading into the surfaces behind over its radius
// (common/softsprite.hlsli, pixel t5).
// Writes the G-buffer with blending: no albedo (the smoke occludes what is behind it), its lit
// colour as emitted light.
#include "smoke.hlsli"
#include "../common/gbuffer.hlsli"
#include "../common/softsprite.hlsli"

Texture2D gOpacityMap : register(t0);
Texture2D gSpriteMap  : register(t2);
SamplerState gLinearSampler : register(s0);

struct SmokeVertex
{
    float4 viewCentre : TEXCOORD0;  // w: size, 0 for dead particles
    float4 world      : TEXCOORD1;  // w: fade in and out over life
};

struct SmokePixel
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;
    float  transmittance : TEXCOORD1;  // of the light reaching the sprite's centre
    float  fade     : TEXCOORD2;
    float  viewZ    : TEXCOORD3;
    float  radius   : TEXCOORD4;
};

SmokeVertex VS(uint id : SV_VertexID)
{
    Particle p = gParticles[id];
    bool alive = ParticleAlive(p) && ParticleFinite(p);
    float3 world = alive ? p.positionLife.xyz : float3(0.0, 0.0, 0.0);
    float age = ParticleAge01(p);
    SmokeVertex o;
    o.viewCentre = float4(mul(float4(world, 1.0), gWorldView).xyz, alive ? ParticleSize(p) : 0.0);
    o.world = float4(world, saturate(age * 10.0) * saturate((1.0 - age) * 3.0));
    return o;
}

// The light reaching a particle through the smoke in front of it, at its centre.
float Transmittance(float3 world)
{
    float3 light = LightCoordinates(world);
    float4 opacity = float4(0.0, 0.0, 0.0, 0.0);
    [unroll] for (int k = 0; k < 4; ++k)  // a small blur hides the slabs' texels
    {
        float2 offset = float2((k & 1) ? 1.0 : -1.0, (k & 2) ? 1.0 : -1.0) * gOffset.xy;
        opacity += gOpacityMap.SampleLevel(gLinearSampler, light.xy + offset, 0.0) * 0.25;
    }
    float depthInFront = dot(opacity, SlabWeights(light.z));
    return exp(-max(depthInFront, 0.0) * gOffset.w);
}

[maxvertexcount(4)]
void GS(point SmokeVertex input[1], inout TriangleStream<SmokePixel> stream)
{
    if (input[0].viewCentre.w <= 0.0)
        return;
    float radius = input[0].viewCentre.w * 0.5;
    float transmittance = Transmittance(input[0].world.xyz);
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    [unroll] for (int k = 0; k < 4; ++k)
    {
        SmokePixel o;
        float3 view = input[0].viewCentre.xyz + float3(corners[k] * radius, 0.0);
        o.position = mul(float4(view, 1.0), gProj);
        o.uv = corners[k] * float2(0.5, -0.5) + 0.5;
        o.transmittance = transmittance;
        o.fade = input[0].world.w;
        o.viewZ = view.z;
        o.radius = radius;
        stream.Append(o);
    }
}

GBufferOutput PS(SmokePixel i)
{
    float2 d = i.uv * 2.0 - 1.0;
    float falloff = saturate(1.0 - dot(d, d));
    float4 sprite = gSpriteMap.SampleLevel(gLinearSampler, i.uv, 0.0);
    float alpha = saturate(falloff * falloff * sprite.a * gColor.a * i.fade) *
                  SpriteSoftness(i.viewZ, SceneNormalBehind(i.position), i.radius);
    GBufferSurface s = DefaultGBufferSurface();
    s.albedo = float3(0.0, 0.0, 0.0);
    s.coverage = alpha;
    s.normal = float3(0.0, 1.0, 0.0);
    s.viewDepth = i.viewZ;
    s.roughness = 1.0;
    s.metalness = 0.0;
    s.emissive = gColor.rgb * sprite.rgb * (0.15 + 0.85 * i.transmittance);
    GBufferOutput o = PackGBuffer(s);
    // Blending takes the source alpha of each target: carry the smoke's alpha in all of them.
    o.albedo.a = alpha;
    o.normal = float4(o.normal.xyz, o.normal.w);
    o.emissive.a = alpha;
    return o;
}
