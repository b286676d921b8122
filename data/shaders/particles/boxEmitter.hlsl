// "particles//boxEmitter" (BoxEmitter), compute entry "main": spawns particles uniformly inside a
// box of gSize centred on the emitter's origin. Writes the particle buffer (u0).
#include "emitter.hlsli"

cbuffer EmitterParameters : register(b0)
{
    float    gTime;
    float3   gSize;
    float    gMaxLifeTime;
    float    gSpeed;
    int      gSpawnCount;
    float4x4 gWorld;
};

float3 EmitterPosition(inout uint seed)
{
    float3 size = all(abs(gSize) < 1e30) ? abs(gSize) : float3(0.0, 0.0, 0.0);
    float3 u = float3(Random01(seed), Random01(seed), Random01(seed));
    return (u - 0.5) * size;
}

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_GroupThreadID)
{
    Emit(id.x, gTime, gMaxLifeTime, gSpeed, gSpawnCount, gWorld);
}
