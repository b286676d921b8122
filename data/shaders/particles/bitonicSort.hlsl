// "particles//bitonicSort" (SmokeRender), compute entries "sort" and "matrixTranspose". Sorts the
// 32,768 particles by dot(position, gSortAxis) ascending (dead particles last) with the bitonic
// network in 1,024-element blocks; merges wider than a block go through a 1,024 x 32 transpose so
// every comparison stays inside one group's shared memory.
//   sort:            reads and writes u0.
//   matrixTranspose: reads t0 (gWidth x gHeight elements, row-major), writes its transpose to u0.
#include "../common/particle.hlsli"

cbuffer SortConstants : register(b0)
{
    float4 gSortAxis;
    uint   gLevel;
    uint   gLevelMask;
    uint   gWidth;
    uint   gHeight;
};

StructuredBuffer<Particle> gInput : register(t0);
RWStructuredBuffer<Particle> gData : register(u0);

static const uint kBlockSize = 1024;
static const uint kTransposeTile = 32;

groupshared Particle sShared[kBlockSize];

float SortKey(Particle p)
{
    if (!ParticleAlive(p))
        return 3.0e38;
    float key = dot(p.positionLife.xyz, gSortAxis.xyz);
    return abs(key) < 1e30 ? key : 3.0e38;
}

[numthreads(1024, 1, 1)]
void sort(uint3 id : SV_DispatchThreadID, uint index : SV_GroupIndex)
{
    sShared[index] = gData[id.x];
    GroupMemoryBarrierWithGroupSync();
    uint halfLevel = gLevel >> 1;
    for (uint j = kBlockSize / 2; j > 0; j >>= 1)
    {
        Particle result = sShared[index];
        if (j <= halfLevel)
        {
            Particle low = sShared[index & ~j];
            Particle high = sShared[index | j];
            bool ordered = SortKey(low) <= SortKey(high);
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
