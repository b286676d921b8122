// "sph//countCells", compute entry "countCells": the first pass of the cell lists' counting sort.
// Each particle's voxel is counted (u0 counts, zero on entry) and the particle keeps its voxel and
// its arrival slot in that voxel (u1, (voxel, slot) per particle) for the scatter (t0 particles).
#include "sph.hlsli"

StructuredBuffer<FluidParticle> gParticles : register(t0);
RWStructuredBuffer<uint> gCounts : register(u0);
RWStructuredBuffer<uint2> gSlots : register(u1);

[numthreads(1024, 1, 1)]
void countCells(uint3 id : SV_DispatchThreadID)
{
    uint voxel = VoxelIndex(CellOf(gParticles[id.x].position.xyz)) & (kVoxelCount - 1);
    uint slot;
    InterlockedAdd(gCounts[voxel], 1u, slot);
    gSlots[id.x] = uint2(voxel, slot);
}
