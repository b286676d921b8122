// ParticleMeshRender's default shader (entries VS, PS): the mesh drawn once per particle at the
// particle's position, shrinking over the last part of its life; dead particles collapse to
// nothing. Reads the particle buffer (vertex t1), the mesh's standard vertex layout, the
// per-draw constants and material textures (common/gbuffer_mesh.hlsli). Writes the G-buffer.
#include "../common/gbuffer_mesh.hlsli"
#include "../common/particle.hlsli"

StructuredBuffer<Particle> gParticles : register(t1);

MeshPixelIn VS(MeshVertexIn v, uint instance : SV_InstanceID)
{
    Particle p = gParticles[instance];
    bool alive = ParticleAlive(p) && ParticleFinite(p);
    float scale = alive ? saturate((1.0 - ParticleAge01(p)) * 4.0) : 0.0;
    float3 position = v.position * scale + (alive ? p.positionLife.xyz : float3(0.0, 0.0, 0.0));
    return TransformMeshVertex(v, position, v.normal);
}

GBufferOutput PS(MeshPixelIn i, bool frontFace : SV_IsFrontFace)
{
    return PackGBuffer(MeshSurface(i, frontFace));
}
