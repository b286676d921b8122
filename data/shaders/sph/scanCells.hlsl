// "sph//scanCells", compute entries "scanBlocks" and "scanCells": the prefix sums of the counting
// sort (u0 block counts, u1 block offsets, u2 voxel counts, u3 voxel start, u4 voxel end).
//   scanBlocks: 16,384 threads, one per voxel: each block's offset inside the voxel's run and the
//               voxel's count; the block counts are left at zero for the next step's count.
//   scanCells:  one group of 1,024 threads, 16 voxels each: the exclusive prefix sum of the voxel
//               counts (a work-efficient up-sweep and down-sweep in shared memory), which is each
//               voxel's range in the sorted order.
#include "sph.hlsli"

RWStructuredBuffer<uint> gBlockCounts : register(u0);
RWStructuredBuffer<uint> gBlockOffsets : register(u1);
RWStructuredBuffer<uint> gCounts : register(u2);
RWStructuredBuffer<uint> gStart : register(u3);
RWStructuredBuffer<uint> gEnd : register(u4);

static const uint kBlocks = kFluidCount / 1024;
static const uint kScanThreads = 1024;
static const uint kPerThread = kVoxelCount / kScanThreads;

groupshared uint sSums[kScanThreads];

[numthreads(1024, 1, 1)]
void scanBlocks(uint3 id : SV_DispatchThreadID)
{
    uint sum = 0;
    for (uint b = 0; b < kBlocks; ++b)
    {
        uint at = b * kVoxelCount + id.x;
        uint count = gBlockCounts[at];
        gBlockCounts[at] = 0;
        gBlockOffsets[at] = sum;
        sum += count;
    }
    gCounts[id.x] = sum;
}

[numthreads(1024, 1, 1)]
void scanCells(uint index : SV_GroupIndex)
{
    uint counts[kPerThread];
    uint total = 0;
    uint first = index * kPerThread;
    [unroll] for (uint k = 0; k < kPerThread; ++k)
    {
        counts[k] = gCounts[first + k];
        total += counts[k];
    }
    sSums[index] = total;
    GroupMemoryBarrierWithGroupSync();
    uint stride;
    for (stride = 1; stride < kScanThreads; stride <<= 1)
    {
        uint right = (index + 1) * stride * 2 - 1;
        if (right < kScanThreads)
            sSums[right] += sSums[right - stride];
        GroupMemoryBarrierWithGroupSync();
    }
    if (index == 0)
        sSums[kScanThreads - 1] = 0;
    GroupMemoryBarrierWithGroupSync();
    for (stride = kScanThreads / 2; stride > 0; stride >>= 1)
    {
        uint right = (index + 1) * stride * 2 - 1;
        if (right < kScanThreads)
        {
            uint left = sSums[right - stride];
            sSums[right - stride] = sSums[right];
            sSums[right] += left;
        }
        GroupMemoryBarrierWithGroupSync();
    }
    uint offset = sSums[index];
    [unroll] for (uint j = 0; j < kPerThread; ++j)
    {
        gStart[first + j] = offset;
        offset += counts[j];
        gEnd[first + j] = offset;
    }
}
