// "particles//sphereEmitter" (SphereEmitter), compute entry "main": spawns particles uniformly
// inside a sphere of gRadius around the emitter's origin. Writes the particle buffer (u0).
#include "emitter.hlsli"

cbuffer EmitterParameters : register(b0)
{
    float    gTime;
    float    gRadius;
    float    gMaxLifeTime;
    float    gSpeed;
    int      gSpawnCount;
    float4x4 gWorld;
};

float3 EmitterPosition(inout uint seed)
{
    float radius = abs(gRadius) < 1e30 ? abs(gRadius) : 0.0;
    float3 direction = RandomUnitVector(seed);
    return direction * radius * pow(Random01(seed), 1.0 / 3.0);
}

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_GroupThreadID)
{
    Emit(id.x, gTime, gMaxLifeTime, gSpeed, gSpawnCount, gWorld);
}
