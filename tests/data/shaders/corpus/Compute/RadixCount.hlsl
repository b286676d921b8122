// entries: cs:RadixCountCS
// Counting pass of a 2-bit-per-pass radix sort: each group counts the digits of its keys.
cbuffer RadixConstants : register(b0)
{
    uint gShift;
    uint gKeyCount;
};

StructuredBuffer<uint> gKeys : register(t0);
RWStructuredBuffer<uint> gCounts : register(u0);

static const uint DigitMask[4] = (uint[4])uint4(3, 3, 3, 3);
groupshared uint gLocal[4];

[numthreads(128, 1, 1)]
void RadixCountCS(uint3 id : SV_DispatchThreadID, uint3 groupId : SV_GroupID, uint index : SV_GroupIndex)
{
    if (index < 4) gLocal[index] = 0;
    GroupMemoryBarrierWithGroupSync();
    if (id.x < gKeyCount)
    {
        uint digit = (gKeys[id.x] >> gShift) & DigitMask[gShift & 3];
        InterlockedAdd(gLocal[digit], 1);
    }
    GroupMemoryBarrierWithGroupSync();
    if (index < 4) gCounts[groupId.x * 4 + index] = gLocal[index];
}
