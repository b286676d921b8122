// entries: cs:SimulateCS cs:EmitCS
// GPU particles: integrate with gravity and drag, recycle dead particles through an append buffer.
#include "Shared\Common.h"

struct Particle
{
    float4 position;   // xyz, w = age
    float4 velocity;   // xyz, w = lifetime
};

cbuffer Simulation : register(b0)
{
    FrameConstants gFrame;
};

cbuffer Emitter : register(b1)
{
    float4 gEmitPosition;
    float4 gEmitVelocity;
    uint gEmitCount;
    uint gMaxParticles;
};

RWStructuredBuffer<Particle> gParticles : register(u0);
AppendStructuredBuffer<uint> gDeadList : register(u1);
ConsumeStructuredBuffer<uint> gFreeList : register(u2);

float Hash(uint n)
{
    n = (n << 13U) ^ n;
    n = n * (n * n * 15731U + 789221U) + 1376312589U;
    return float(n & 0x7fffffffU) / float(0x7fffffff);
}

[numthreads(256, 1, 1)]
void SimulateCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= gMaxParticles) return;
    Particle p = gParticles[id.x];
    if (p.position.w >= p.velocity.w) return;
    p.velocity.xyz += float3(0, -9.81, 0) * gFrame.deltaTime;
    p.velocity.xyz *= 1.0 - 0.1 * gFrame.deltaTime;
    p.position.xyz += p.velocity.xyz * gFrame.deltaTime;
    p.position.w += gFrame.deltaTime;
    if (p.position.w >= p.velocity.w) gDeadList.Append(id.x);
    gParticles[id.x] = p;
}

[numthreads(64, 1, 1)]
void EmitCS(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= gEmitCount) return;
    uint index = gFreeList.Consume();
    uint seed = id.x + gFrame.frameIndex * 7919;
    float3 jitter = float3(Hash(seed), Hash(seed + 1), Hash(seed + 2)) * 2 - 1;
    Particle p;
    p.position = float4(gEmitPosition.xyz, 0);
    p.velocity = float4(gEmitVelocity.xyz + jitter, 2.0 + Hash(seed + 3));
    gParticles[index] = p;
}
