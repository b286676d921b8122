// "sph//scatterCells", compute entry "scatterCells": each particle's (voxel, index) key into its
// voxel's range at its arrival slot (t0 (voxel, slot) per particle, t1 voxel start; u0 keys).
// Arrival order changes from run to run; the order pass fixes it.
#include "sph.hlsli"

StructuredBuffer<uint2> gSlots : register(t0);
StructuredBuffer<uint> gStart : register(t1);
RWStructuredBuffer<uint2> gKeys : register(u0);

[numthreads(1024, 1, 1)]
void scatterCells(uint3 id : SV_DispatchThreadID)
{
    uint2 slot = gSlots[id.x];
    uint target = gStart[slot.x] + slot.y;
    if (target < kFluidCount)
        gKeys[target] = uint2(slot.x, id.x);
}
