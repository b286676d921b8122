// "sph//voxelIndices", compute entries "voxelIndices" (empties every voxel's range, u0 start,
// u1 end) and "voxelIndicesFill" (t0 sorted keys; each of the 16,384 threads looks at four keys
// and records where a voxel's run begins and ends).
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
        if (k == 0 || gKeys[k - 1].x != gKeys[k].x)
            gStart[voxel] = k;
        if (k == kFluidCount - 1 || gKeys[k + 1].x != gKeys[k].x)
            gEnd[voxel] = k + 1;
    }
}
