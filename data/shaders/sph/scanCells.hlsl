// "sph//scanCells", compute entry "scanCells": the exclusive prefix sum of the voxel counts (u0),
// which is each voxel's range in the sorted order (u1 start, u2 end). One group of 1,024 threads
// takes 16 voxels each and scans the 1,024 partial sums in shared memory (up-sweep, down-sweep).
// The counts are left at zero for the next step's count.
#include "sph.hlsli"

RWStructuredBuffer<uint> gCounts : register(u0);
RWStructuredBuffer<uint> gStart : register(u1);
RWStructuredBuffer<uint> gEnd : register(u2);

static const uint kScanThreads = 1024;
static const uint kPerThread = kVoxelCount / kScanThreads;

groupshared uint sSums[kScanThreads];

[numthreads(1024, 1, 1)]
void scanCells(uint index : SV_GroupIndex)
{
    uint counts[kPerThread];
    uint total = 0;
    uint first = index * kPerThread;
    [unroll] for (uint k = 0; k < kPerThread; ++k)
    {
        counts[k] = gCounts[first + k];
        gCounts[first + k] = 0;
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
