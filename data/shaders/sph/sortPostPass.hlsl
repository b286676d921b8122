// "sph//sortPostPass", compute entry "sortPostPass": gathers the particles in key order (t0 keys,
// t1 particles; u0 sorted particles, u1 sorted positions, u2 sorted velocities), so each voxel's
// particles lie together.
// A non-finite particle restarts at its starting place here, before any neighbour can read it.
#include "sph.hlsli"

StructuredBuffer<uint2> gKeys : register(t0);
StructuredBuffer<FluidParticle> gParticles : register(t1);
RWStructuredBuffer<FluidParticle> gSorted : register(u0);
RWBuffer<float4> gPositions : register(u1);
RWBuffer<float4> gVelocities : register(u2);

[numthreads(1024, 1, 1)]
void sortPostPass(uint3 id : SV_DispatchThreadID)
{
    uint index = gKeys[id.x].y & (kFluidCount - 1);
    FluidParticle p = gParticles[index];
    if (!FluidFinite(p))
        p = InitialParticle(index);
    gSorted[id.x] = p;
    gPositions[id.x] = p.position;
    gVelocities[id.x] = p.velocity;
}
