// The body shared by "particles//sphereEmitter" and "particles//boxEmitter": each dead particle
// takes a ticket from the buffer's counter (reset for every dispatch), and the first gSpawnCount
// tickets are born at EmitterPosition, moving away from the emitter's centre at gSpeed, in the
// space of gWorld.
#include "../common/particle.hlsli"
#include "../common/noise.hlsli"

RWStructuredBuffer<Particle> gParticles : register(u0);

float3 EmitterPosition(inout uint seed);

void Emit(uint index, float time, float maxLifeTime, float speed, int spawnCount, float4x4 world)
{
    if (index >= kParticleCount)
        return;
    Particle p = gParticles[index];
    if (ParticleAlive(p) && ParticleFinite(p))
        return;
    uint ticket = gParticles.IncrementCounter();
    if (spawnCount <= 0 || ticket >= uint(spawnCount))
        return;
    if (!(maxLifeTime > 0.0 && maxLifeTime < 1e30))
        return;  // nothing lives for zero, negative or undefined time
    uint seed = HashUint(index * 9781u + HashUint(asuint(time)));
    float3 local = EmitterPosition(seed);
    float s = abs(speed) < 1e30 ? speed : 0.0;
    float3 direction = dot(local, local) > 1e-12 ? normalize(local) : RandomUnitVector(seed);
    float life = maxLifeTime * (0.5 + 0.5 * Random01(seed));
    Particle born;
    born.positionLife = float4(mul(float4(local, 1.0), world).xyz, life);
    born.velocityMax = float4(mul(direction * s, (float3x3)world), life);
    gParticles[index] = ParticleFinite(born) ? born : DeadParticle();
}
