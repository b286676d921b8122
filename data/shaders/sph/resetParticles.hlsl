// "sph//resetParticles", compute entry "clear": every particle back to the starting column (u0).
#include "sph.hlsli"

RWStructuredBuffer<FluidParticle> gParticles : register(u0);

[numthreads(1024, 1, 1)]
void clear(uint3 id : SV_DispatchThreadID)
{
    gParticles[id.x] = InitialParticle(id.x);
}
