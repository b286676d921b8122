// "sph//resetParticles", compute entry "clear": every particle back to the resting layer (u0).
#include "sph.hlsli"

RWStructuredBuffer<FluidParticle> gParticles : register(u0);

[numthreads(1024, 1, 1)]
void clear(uint3 id : SV_DispatchThreadID)
{
    gParticles[id.x] = RestingParticle(id.x);
}
