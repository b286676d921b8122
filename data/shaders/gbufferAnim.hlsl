// Default shader of the "CustomMaterial" operator (entries VS, PS): the G-buffer mesh program
// with a travelling wave. Vertices move along their normal by a sine of their height; the crests
// glow in the base colour.
// Inputs: as "gbuffer" (constant buffer 0, material textures t0-t4); constant buffer 1:
// gParam1 the wave's phase in radians (animate it), gParam2 extra amplitude (added to 0.04),
// gParam3 glow of the crests (0 = none).
// Output: the five G-buffer targets.
#include "common/gbuffer_mesh.hlsli"

cbuffer CustomParameters : register(b1)
{
    float gParam1;
    float gParam2;
    float gParam3;
};

static const float kWaveFrequency = 9.0;

float Wave(float height)
{
    return sin(height * kWaveFrequency + gParam1);
}

MeshPixelIn VS(MeshVertexIn v)
{
    float amplitude = 0.04 + gParam2;
    float3 displaced = v.position + v.normal * (amplitude * Wave(v.position.y));
    return TransformMeshVertex(v, displaced, v.normal);
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    GBufferSurface s = MeshSurface(i, frontFace);
    // World-space height (view position back through the view matrix) places the bands.
    float3 world = mul(i.viewPosition - gView[3].xyz, transpose((float3x3)gView));
    float crest = pow(saturate(Wave(world.y)), 8.0);
    s.emissive += gBaseColor.rgb * crest * max(gParam3, 0.0);
    s.roughness = lerp(s.roughness, 0.2, crest);
    return PackGBuffer(s);
}
