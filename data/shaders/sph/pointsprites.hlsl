// "sph//pointsprites" (SPH), entries VS, GS, PS: one camera-facing round sprite per fluid
// particle, drawn into the G-buffer. Reads the particle buffer (vertex t1), the per-draw constants
// (b0, common/gbuffer_mesh.hlsli: gWorldView, gProj) and gSize, gColor (b1, emissive colour).
#include "../common/gbuffer_mesh.hlsli"
#include "sph.hlsli"

cbuffer FluidSpriteParameters : register(b1)
{
    float4 gColor;
    float gSize;
};

StructuredBuffer<FluidParticle> gParticles : register(t1);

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

SpriteVertex VS(uint id : SV_VertexID)
{
    FluidParticle p = gParticles[id];
    bool ok = FluidFinite(p);
    float3 world = ok ? p.position.xyz : float3(0.0, 0.0, 0.0);
    SpriteVertex o;
    o.viewCentre = float4(mul(float4(world, 1.0), gWorldView).xyz, ok ? 1.0 : 0.0);
    o.prevClip = mul(float4(world, 1.0), gWorldViewProjPrev);
    return o;
}

[maxvertexcount(4)]
void GS(point SpriteVertex input[1], inout TriangleStream<SpritePixel> stream)
{
    float size = abs(gSize) < 1e30 ? abs(gSize) * 0.5 : 0.0;
    if (input[0].viewCentre.w < 0.5 || size <= 0.0)
        return;
    const float2 corners[4] = {float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1)};
    [unroll] for (int k = 0; k < 4; ++k)
    {
        SpritePixel o;
        o.viewPos = input[0].viewCentre.xyz + float3(corners[k] * size, 0.0);
        o.clip = mul(float4(o.viewPos, 1.0), gProj);
        o.position = o.clip;
        o.clipPrev = input[0].prevClip;
        o.uv = corners[k] * float2(0.5, -0.5) + 0.5;
        stream.Append(o);
    }
}

GBufferOutput PS(SpritePixel i)
{
    float2 d = i.uv * 2.0 - 1.0;
    float round = 1.0 - dot(d, d);
    if (round <= 0.0)
        discard;
    GBufferSurface s = DefaultGBufferSurface();
    s.albedo = gBaseColor.rgb;
    s.coverage = 1.0;
    float3 viewNormal = normalize(float3(d.x, d.y, -sqrt(round) - 1e-3));
    s.normal = mul(viewNormal, transpose((float3x3)gView));
    s.viewDepth = i.viewPos.z;
    s.roughness = gRoughness;
    s.metalness = gMetalness;
    s.emissive = gColor.rgb;
    float2 current = NdcToUV(i.clip.xy / max(abs(i.clip.w), 1e-8) * sign(i.clip.w + 1e-20));
    float2 previous = NdcToUV(i.clipPrev.xy / max(abs(i.clipPrev.w), 1e-8) * sign(i.clipPrev.w + 1e-20));
    s.velocity = current - previous;
    return PackGBuffer(s);
}
