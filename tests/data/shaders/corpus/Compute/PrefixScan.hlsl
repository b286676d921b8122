// entries: cs:ScanBlockCS cs:AddBlockSumsCS
// Work-efficient exclusive scan (up-sweep and down-sweep over a tree in shared memory); block
// totals are scanned by a second dispatch and added back.
#define GROUP_SIZE 256

cbuffer ScanConstants : register(b0)
{
    uint gElementCount;
    uint gBlockCount;
};

StructuredBuffer<uint> gInput : register(t0);
RWStructuredBuffer<uint> gOutput : register(u0);
RWStructuredBuffer<uint> gBlockSums : register(u1);

groupshared uint temp[GROUP_SIZE * 2];

[numthreads(GROUP_SIZE, 1, 1)]
void ScanBlockCS(uint3 groupId : SV_GroupID, uint threadId : SV_GroupIndex)
{
    uint base = groupId.x * GROUP_SIZE * 2;
    uint ai = threadId, bi = threadId + GROUP_SIZE;
    temp[ai] = base + ai < gElementCount ? gInput[base + ai] : 0;
    temp[bi] = base + bi < gElementCount ? gInput[base + bi] : 0;

    uint offset = 1;
    for (uint d = GROUP_SIZE; d > 0; d >>= 1)
    {
        GroupMemoryBarrierWithGroupSync();
        if (threadId < d)
        {
            uint a = offset * (2 * threadId + 1) - 1;
            uint b = offset * (2 * threadId + 2) - 1;
            temp[b] += temp[a];
        }
        offset *= 2;
    }
    if (threadId == 0)
    {
        gBlockSums[groupId.x] = temp[GROUP_SIZE * 2 - 1];
        temp[GROUP_SIZE * 2 - 1] = 0;
    }
    for (d = 1; d < GROUP_SIZE * 2; d *= 2)
    {
        offset >>= 1;
        GroupMemoryBarrierWithGroupSync();
        if (threadId < d)
        {
            uint a = offset * (2 * threadId + 1) - 1;
            uint b = offset * (2 * threadId + 2) - 1;
            uint t = temp[a];
            temp[a] = temp[b];
            temp[b] += t;
        }
    }
    GroupMemoryBarrierWithGroupSync();
    if (base + ai < gElementCount) gOutput[base + ai] = temp[ai];
    if (base + bi < gElementCount) gOutput[base + bi] = temp[bi];
}

[numthreads(GROUP_SIZE, 1, 1)]
void AddBlockSumsCS(uint3 id : SV_DispatchThreadID, uint3 groupId : SV_GroupID)
{
    uint block = id.x / (GROUP_SIZE * 2);
    if (id.x < gElementCount && block < gBlockCount) gOutput[id.x] += gBlockSums[block];
}
