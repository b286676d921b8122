// "sph//pointsprites" (SPH), entries VS, GS, PS: one camera-facing round sprite per fluid
// particle, drawn into the G-buffer and fading into the surfaces behind. Reads the particle buffer
// (vertex t1), the per-draw constants (b0, common/gbuffer_mesh.hlsli: gWorldView, gProj), gSize,
// gColor (b1, emissive colour) and the copies of the scene's normal and emissive targets (t5, t6,
// common/pointsprite.hlsli).
#include "../common/gbuffer_mesh.hlsli"
#include "../common/pointsprite.hlsli"
#include "sph.hlsli"

cbuffer FluidSpriteParameters : register(b1)
{
    float4 gColor;
    float gSize;
};

StructuredBuffer<FluidParticle> gParticles : register(t1);

SpriteVertex VS(uint id : SV_VertexID)
{
    FluidParticle p = gParticles[id];
    return MakeSpriteVertex(p.position.xyz, FluidFinite(p));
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
    float2 d = SpriteOffset(i);
    float round = 1.0 - dot(d, d);
    if (round <= 0.0)
        discard;
    GBufferSurface s = DefaultGBufferSurface();
    s.albedo = gBaseColor.rgb;
    s.coverage = 1.0;
    s.normal = SpriteWorldNormal(d, round);
    s.viewDepth = i.viewPos.z;
    s.roughness = gRoughness;
    s.metalness = gMetalness;
    s.emissive = gColor.rgb;
    s.velocity = SpriteVelocity(i);
    return BlendSpriteOverScene(s, i.position, SpriteHalfSize(gSize));
}
