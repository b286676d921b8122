// "sph//voxelIndices", compute entries "voxelIndices" (empties every voxel's range, u0 start,
// u1 end) and "voxelIndicesFill" (t0 sorted keys; each of the 16,384 threads looks at four keys
// and records where a voxel's run begins and ends). An empty voxel's range is empty at the place
// its particles would take, so the ranges of a row of voxels join into one.
#include "sph.hlsli"

StructuredBuffer<uint2> gKeys : register(t0);
RWStructuredBuffer<uint> gStart : register(u0);
RWStructuredBuffer<uint> gEnd : register(u1);

[numthreads(1024, 1, 1)]
void voxelIndices(uint3 id : SV_DispatchThreadID)
{
    gStart[id.x] = 0;
    gEnd[id.x] = 0;
}

[numthreads(1024, 1, 1)]
void voxelIndicesFill(uint3 id : SV_DispatchThreadID)
{
    for (uint k = id.x * 4; k < id.x * 4 + 4; ++k)
    {
        uint voxel = gKeys[k].x & (kVoxelCount - 1);
        int previous = k == 0 ? -1 : int(gKeys[k - 1].x & (kVoxelCount - 1));
        if (previous != int(voxel))
        {
            for (int v = previous + 1; v <= int(voxel); ++v)
                gStart[v] = k;
            for (int w = max(previous, 0); w < int(voxel); ++w)
                gEnd[w] = k;
        }
        if (k == kFluidCount - 1)
        {
            for (uint v = voxel + 1; v < kVoxelCount; ++v)
                gStart[v] = kFluidCount;
            for (uint w = voxel; w < kVoxelCount; ++w)
                gEnd[w] = kFluidCount;
        }
    }
}
