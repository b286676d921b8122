// "particles//update2" (ParticleSystem), compute entry "main", 1,024 threads per group.
// Reads and writes the particle buffer (u0): ages particles, integrates gravity exactly for the
// step (so the path does not depend on how a second is cut into frames), bounces them off the
// horizontal plane at gPlaneHeight and clears everything when gReset is set. Damaged records are
// cleared instead of moved.
#include "../common/particle.hlsli"

cbuffer UpdateParameters : register(b0)
{
    float  gDeltaTime;
    float  gReset;
    float3 gGravity;
    float  gTimeScale;
    float  gPlaneHeight;
};

RWStructuredBuffer<Particle> gParticles : register(u0);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= kParticleCount)
        return;
    Particle p = gParticles[id.x];
    if (gReset > 0.0 || !ParticleFinite(p) || !ParticleAlive(p))
    {
        gParticles[id.x] = DeadParticle();
        return;
    }
    float dt = gDeltaTime * gTimeScale;
    dt = (dt >= 0.0 && dt < 1.0) ? dt : 0.0;
    float3 g = all(abs(gGravity) < 1e30) ? gGravity : float3(0.0, 0.0, 0.0);
    float3 x = p.positionLife.xyz;
    float3 v = p.velocityMax.xyz;
    x += v * dt + 0.5 * g * dt * dt;
    v += g * dt;
    if (x.y < gPlaneHeight && abs(gPlaneHeight) < 1e30)
    {
        x.y = gPlaneHeight;
        v.y = abs(v.y) * 0.5;
        v.xz *= 0.8;
    }
    p.positionLife = float4(x, p.positionLife.w - dt);
    p.velocityMax.xyz = v;
    gParticles[id.x] = ParticleFinite(p) ? p : DeadParticle();
}
