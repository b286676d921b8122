// "sph//scatterCells", compute entries "scatterCells" and "orderCells": the last two passes of the
// cell lists' counting sort. A particle's run is its voxel's start plus its block's offset in the
// voxel, as long as the block's count.
//   scatterCells: each (voxel, particle index) key into its run at the slot the count gave it
//                 (t0 (voxel, slot) per particle, t1 voxel start, t2 voxel end, t3 block offsets;
//                 u0 keys). Slots follow the order the count's atomics ran in, which differs
//                 from run to run.
//   orderCells:   each key to its run's start plus the number of keys in its run with a lower
//                 particle index, so a voxel's particles lie in index order, and the particles
//                 gathered in that order, positions and velocities also packed on their own for
//                 the neighbour search (t0 scattered keys, t1 voxel start, t2 voxel end, t3 block
//                 offsets, t4 particles; u0 sorted keys, u1 sorted particles, u2 sorted positions,
//                 u3 sorted velocities). A non-finite particle restarts at its starting place
//                 here, before any neighbour can read it.
#include "sph.hlsli"

StructuredBuffer<uint2> gIn : register(t0);
StructuredBuffer<uint> gStart : register(t1);
StructuredBuffer<uint> gEnd : register(t2);
StructuredBuffer<uint> gBlockOffsets : register(t3);
StructuredBuffer<FluidParticle> gParticles : register(t4);
RWStructuredBuffer<uint2> gKeys : register(u0);
RWStructuredBuffer<FluidParticle> gSorted : register(u1);
RWBuffer<float4> gPositions : register(u2);
RWBuffer<float4> gVelocities : register(u3);

static const uint kBlocks = kFluidCount / 1024;

// The run of the particles of one block in one voxel, [first, last).
void BlockRun(uint voxel, uint block, out uint first, out uint last)
{
    first = gStart[voxel] + gBlockOffsets[block * kVoxelCount + voxel];
    last = block + 1 < kBlocks ? gStart[voxel] + gBlockOffsets[(block + 1) * kVoxelCount + voxel] : gEnd[voxel];
    last = min(last, kFluidCount);
}

[numthreads(1024, 1, 1)]
void scatterCells(uint3 id : SV_DispatchThreadID, uint3 block : SV_GroupID)
{
    uint2 slot = gIn[id.x];
    uint voxel = slot.x & (kVoxelCount - 1);
    uint first, last;
    BlockRun(voxel, block.x, first, last);
    if (first + slot.y < last)
        gKeys[first + slot.y] = uint2(voxel, id.x);
}

[numthreads(1024, 1, 1)]
void orderCells(uint3 id : SV_DispatchThreadID)
{
    uint2 key = gIn[id.x];
    uint voxel = key.x & (kVoxelCount - 1);
    uint index = key.y & (kFluidCount - 1);
    uint first, last;
    BlockRun(voxel, index / 1024, first, last);
    uint place = first;
    for (uint k = first; k < last; ++k)
        place += gIn[k].y < index ? 1u : 0u;
    FluidParticle p = gParticles[index];
    if (!FluidFinite(p))
        p = InitialParticle(index);
    gKeys[place] = uint2(voxel, index);
    gSorted[place] = p;
    gPositions[place] = p.position;
    gVelocities[place] = p.velocity;
}
