// The bitonic sort's two entries, shared by every sorted buffer. Before including, define
// SortElement (the element type) and bool SortInOrder(SortElement a, SortElement b) (true when a
// may stay before b), and declare the SortConstants block (common/bitonicSortConstants.hlsli).
//   sort:            reads and writes u0, 1,024-element blocks.
//   matrixTranspose: reads t0 (gWidth x gHeight elements, row-major), writes its transpose to u0.
StructuredBuffer<SortElement> gInput : register(t0);
RWStructuredBuffer<SortElement> gData : register(u0);

static const uint kBlockSize = 1024;
static const uint kTransposeTile = 32;

groupshared SortElement sShared[kBlockSize];

[numthreads(1024, 1, 1)]
void sort(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex)
{
    sShared[index] = gData[id.x];
    GroupMemoryBarrierWithGroupSync();
    uint halfLevel = gLevel >> 1;
    for (uint j = kBlockSize / 2; j > 0; j >>= 1)
    {
        SortElement result = sShared[index];
        if (j <= halfLevel)
        {
            SortElement low = sShared[index & ~j];
            SortElement high = sShared[index | j];
            bool ordered = SortInOrder(low, high);
            bool ascending = (gLevelMask & id.x) == 0;
            result = (ordered == ascending) ? sShared[index] : sShared[index ^ j];
        }
        GroupMemoryBarrierWithGroupSync();
        sShared[index] = result;
        GroupMemoryBarrierWithGroupSync();
    }
    gData[id.x] = sShared[index];
}

[numthreads(32, 32, 1)]
void matrixTranspose(uint3 id : SV_DispatchThreadID, uint3 local : SV_GroupThreadID, uint index : SV_GroupIndex)
{
    sShared[index] = gInput[id.y * gWidth + id.x];
    GroupMemoryBarrierWithGroupSync();
    uint2 xy = id.yx - local.yx + local.xy;
    gData[xy.y * gHeight + xy.x] = sShared[local.x * kTransposeTile + local.y];
}
