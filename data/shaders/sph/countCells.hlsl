// "sph//countCells", compute entry "countCells": the first pass of the cell lists' counting sort.
// Each group of 1,024 particles (a block) counts its voxels (u0, block-major: block x 16,384 +
// voxel, zero on entry), and each particle keeps its voxel and the slot it took in its block's
// count (u1; t0 particles).
#include "sph.hlsli"

StructuredBuffer<FluidParticle> gParticles : register(t0);
RWStructuredBuffer<uint> gBlockCounts : register(u0);
RWStructuredBuffer<uint2> gSlots : register(u1);

[numthreads(1024, 1, 1)]
void countCells(uint3 id : SV_DispatchThreadID, uint3 block : SV_GroupID)
{
    uint voxel = VoxelIndex(CellOf(gParticles[id.x].position.xyz)) & (kVoxelCount - 1);
    uint slot;
    InterlockedAdd(gBlockCounts[block.x * kVoxelCount + voxel], 1u, slot);
    gSlots[id.x] = uint2(voxel, slot);
}
