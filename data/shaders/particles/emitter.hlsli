// The body shared by "particles//sphereEmitter" and "particles//boxEmitter", run as one group of
// kEmitThreads threads, each over kPerThread consecutive records. Dead records take tickets in
// index order (a prefix count over the group), so which records are born does not depend on the
// order threads run in; the first gSpawnCount tickets are born at EmitterPosition, moving away
// from the emitter's centre at gSpeed. Positions and velocities are written in world space: the
// emitter's transform (gWorld) is applied here once, and renderers draw the records untransformed.
#include "../common/particle.hlsli"
#include "../common/noise.hlsli"

RWStructuredBuffer<Particle> gParticles : register(u0);

static const uint kEmitThreads = 1024;
static const uint kPerThread = kParticleCount / kEmitThreads;
groupshared uint sDeadBefore[kEmitThreads];

float3 EmitterPosition(inout uint seed);

bool Reusable(Particle p)
{
    return !(ParticleAlive(p) && ParticleFinite(p));
}

void Emit(uint thread, float time, float maxLifeTime, float speed, int spawnCount, float4x4 world)
{
    // Uniform over the group, so every thread leaves before the barriers or none does.
    if (spawnCount <= 0 || !(maxLifeTime > 0.0 && maxLifeTime < 1e30))
        return;  // nothing lives for zero, negative or undefined time
    uint first = thread * kPerThread;
    uint dead = 0;
    for (uint k = 0; k < kPerThread; ++k)
        dead += Reusable(gParticles[first + k]) ? 1u : 0u;
    sDeadBefore[thread] = dead;
    GroupMemoryBarrierWithGroupSync();
    for (uint offset = 1; offset < kEmitThreads; offset <<= 1)
    {
        uint add = thread >= offset ? sDeadBefore[thread - offset] : 0u;
        GroupMemoryBarrierWithGroupSync();
        sDeadBefore[thread] += add;
        GroupMemoryBarrierWithGroupSync();
    }
    uint ticket = sDeadBefore[thread] - dead;
    float s = abs(speed) < 1e30 ? speed : 0.0;
    for (uint j = 0; j < kPerThread && ticket < uint(spawnCount); ++j)
    {
        uint index = first + j;
        if (!Reusable(gParticles[index]))
            continue;
        ++ticket;
        uint seed = HashUint(index * 9781u + HashUint(asuint(time)));
        float3 local = EmitterPosition(seed);
        float3 direction = dot(local, local) > 1e-12 ? normalize(local) : RandomUnitVector(seed);
        float life = maxLifeTime * (0.5 + 0.5 * Random01(seed));
        Particle born;
        born.positionLife = float4(mul(float4(local, 1.0), world).xyz, life);
        born.velocityMax = float4(mul(direction * s, (float3x3)world), life);
        gParticles[index] = ParticleFinite(born) ? born : DeadParticle();
    }
}
