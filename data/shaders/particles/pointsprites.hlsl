// ParticleRender's default shader (entries VS, GS, PS): one camera-facing square per living
// particle, drawn into the G-buffer; for the Lines and LineStrip topologies, entries VSLine, PS:
// the particles joined by lines. Reads the particle buffer (vertex t1), the sprite texture
// (pixel t0; texels under half coverage are cut out, as normals and depth cannot blend), the
// per-draw constants (b0, common/gbuffer_mesh.hlsli: gBaseColor is the operator's colour), gSize,
// gTime (b1) and the copies of the scene's normal and emissive targets (t5, t6,
// common/pointsprite.hlsli). Writes the five G-buffer targets, fading into the surfaces behind.
#include "../common/gbuffer_mesh.hlsli"
#include "../common/particle.hlsli"
#include "../common/pointsprite.hlsli"

cbuffer SpriteParameters : register(b1)
{
    float gSize;
    float gTime;
};

StructuredBuffer<Particle> gParticles : register(t1);

SpriteVertex VS(uint id : SV_VertexID)
{
    Particle p = gParticles[id];
    return MakeSpriteVertex(p.positionLife.xyz, ParticleAlive(p) && ParticleFinite(p));
}

SpritePixel VSLine(uint id : SV_VertexID)
{
    Particle p = gParticles[id];
    return SpriteLineEnd(MakeSpriteVertex(p.positionLife.xyz, ParticleAlive(p) && ParticleFinite(p)));
}

[maxvertexcount(4)]
void GS(point SpriteVertex input[1], inout TriangleStream<SpritePixel> stream)
{
    float size = SpriteHalfSize(gSize);
    if (input[0].viewCentre.w < 0.5 || size <= 0.0)
        return;
    [unroll] for (int k = 0; k < 4; ++k)
        stream.Append(SpriteCorner(input[0], size, k));
}

GBufferOutput PS(SpritePixel i)
{
    float4 texel = gAlbedoMap.Sample(gAlbedoSampler, i.uv);
    if (gSrgbTextures.x > 0.5) texel.rgb = SrgbToLinear(texel.rgb);
    float2 d = SpriteOffset(i);
    float round = saturate(1.0 - dot(d, d));
    float coverage = texel.a * gBaseColor.a * (round > 0.0 ? 1.0 : 0.0);
    if (coverage < 0.5)
        discard;
    GBufferSurface s = DefaultGBufferSurface();
    s.albedo = texel.rgb * gBaseColor.rgb;
    s.coverage = 1.0;
    s.normal = SpriteWorldNormal(d, round);
    s.viewDepth = i.viewPos.z;
    s.roughness = gRoughness;
    s.metalness = gMetalness;
    s.specular = dot(gSpecularMapColor.rgb, float3(1.0, 1.0, 1.0) / 3.0);
    s.emissive = gEmissiveColor.rgb * s.albedo;
    s.iblMultiplier = gEmissiveColor.a;
    s.velocity = SpriteVelocity(i);
    return BlendSpriteOverScene(s, i.position, SpriteHalfSize(gSize));
}
