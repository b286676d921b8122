// ParticleRender's default shader (entries VS, GS, PS): one camera-facing square per living
// particle, drawn into the G-buffer. Reads the particle buffer (vertex t1), the sprite texture
// (pixel t0; texels under half coverage are cut out, as the G-buffer cannot blend), the per-draw
// constants (b0, common/gbuffer_mesh.hlsli: gBaseColor is the operator's colour) and gSize,
// gTime (b1). Writes the five G-buffer targets.
#include "../common/gbuffer_mesh.hlsli"
#include "../common/particle.hlsli"

cbuffer SpriteParameters : register(b1)
{
    float gSize;
    float gTime;
};

StructuredBuffer<Particle> gParticles : register(t1);

struct SpriteVertex
{
    float4 viewCentre : TEXCOORD0;  // w: 1 alive, 0 dead
    float4 prevClip   : TEXCOORD1;
};

struct SpritePixel
{
    float4 position   : SV_Position;
    float2 uv         : TEXCOORD0;
    float3 viewPos    : TEXCOORD1;
    float4 clip       : TEXCOORD2;
    float4 clipPrev   : TEXCOORD3;
};

SpriteVertex VS(uint id : SV_VertexID)
{
    Particle p = gParticles[id];
    SpriteVertex o;
    bool alive = ParticleAlive(p) && ParticleFinite(p);
    float3 world = alive ? p.positionLife.xyz : float3(0.0, 0.0, 0.0);
    o.viewCentre = float4(mul(float4(world, 1.0), gWorldView).xyz, alive ? 1.0 : 0.0);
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
    float4 texel = gAlbedoMap.Sample(gAlbedoSampler, i.uv);
    if (gSrgbTextures.x > 0.5) texel.rgb = SrgbToLinear(texel.rgb);
    float2 d = i.uv * 2.0 - 1.0;
    float round = saturate(1.0 - dot(d, d));
    float coverage = texel.a * gBaseColor.a * (round > 0.0 ? 1.0 : 0.0);
    if (coverage < 0.5)
        discard;
    GBufferSurface s = DefaultGBufferSurface();
    s.albedo = texel.rgb * gBaseColor.rgb;
    s.coverage = 1.0;
    // A sphere-like normal across the sprite, so lights shade it as a small ball.
    float3 viewNormal = normalize(float3(d.x, d.y, -sqrt(round) - 1e-3));
    s.normal = mul(viewNormal, transpose((float3x3)gView));
    s.viewDepth = i.viewPos.z;
    s.roughness = gRoughness;
    s.metalness = gMetalness;
    s.specular = dot(gSpecularMapColor.rgb, float3(1.0, 1.0, 1.0) / 3.0);
    s.emissive = gEmissiveColor.rgb * s.albedo;
    s.iblMultiplier = gEmissiveColor.a;
    float2 current = NdcToUV(i.clip.xy / max(abs(i.clip.w), 1e-8) * sign(i.clip.w + 1e-20));
    float2 previous = NdcToUV(i.clipPrev.xy / max(abs(i.clipPrev.w), 1e-8) * sign(i.clipPrev.w + 1e-20));
    s.velocity = current - previous;
    return PackGBuffer(s);
}
