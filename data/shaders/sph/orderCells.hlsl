// "sph//orderCells", compute entry "orderCells": puts each voxel's keys in particle index order
// (a key's place is the number of keys of its voxel with a lower index) and gathers the particles
// in that order, their positions and velocities also packed on their own for the neighbour search
// (t0 keys in arrival order, t1 voxel start, t2 voxel end, t3 particles; u0 sorted keys, u1 sorted
// particles, u2 sorted positions, u3 sorted velocities). A non-finite particle restarts at its starting place here, before any
// neighbour can read it.
#include "sph.hlsli"

StructuredBuffer<uint2> gArrived : register(t0);
StructuredBuffer<uint> gStart : register(t1);
StructuredBuffer<uint> gEnd : register(t2);
StructuredBuffer<FluidParticle> gParticles : register(t3);
RWStructuredBuffer<uint2> gKeys : register(u0);
RWStructuredBuffer<FluidParticle> gSorted : register(u1);
RWBuffer<float4> gPositions : register(u2);
RWBuffer<float4> gVelocities : register(u3);

[numthreads(1024, 1, 1)]
void orderCells(uint3 id : SV_DispatchThreadID)
{
    uint2 key = gArrived[id.x];
    uint voxel = key.x & (kVoxelCount - 1);
    uint first = gStart[voxel];
    uint last = min(gEnd[voxel], kFluidCount);
    uint place = first;
    for (uint k = first; k < last; ++k)
        place += gArrived[k].y < key.y ? 1u : 0u;
    uint index = key.y & (kFluidCount - 1);
    FluidParticle p = gParticles[index];
    if (!FluidFinite(p))
        p = InitialParticle(index);
    gKeys[place] = uint2(voxel, index);
    gSorted[place] = p;
    gPositions[place] = p.position;
    gVelocities[place] = p.velocity;
}
