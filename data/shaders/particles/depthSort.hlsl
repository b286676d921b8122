// "particles//depthSort" (SmokeRender): the particles ordered by dot(position, gSortAxis)
// ascending, dead and damaged records last, with a counting sort on the depth quantised over the
// living particles' range (kBins bins), in blocks of 1,024 particles. Compute entries, in order:
//   depthBounds: the depth range of the living particles (u0: two order-preserving uints, (max, 0)
//                on entry).
//   countKeys:   each block counts its bins (u1, block-major: block x kBins + bin, zero on entry);
//                each particle keeps its bin and the slot it took in its block's count (u2), or
//                kLast for a record that goes last.
//   scanBlocks:  one thread a bin: each block's offset in the bin's run (u3) and the bin's count
//                (u4); the block counts are left at zero for the next sort.
//   scanBins:    one group: the exclusive prefix sum of the bin counts (u5 start, u5[kBins] the
//                number of living particles); the bounds are reset for the next sort.
//   scatterKeys: each living particle's (depth, index) key into its block's run of its bin (u6).
//                Slots follow the order the atomics ran in, which differs from run to run.
//   orderKeys:   each key to its rank inside its run, by depth then index, so the order repeats
//                exactly, and the particle record gathered there (u7; dead records past the
//                living). A sparse bin is ranked whole; a crowded one (say every particle at one
//                depth) block by block, so its cost stays bounded.
// Reads: t0 particles, t1 bounds, t2 slots, t3 start, t4 block offsets, t5 keys, t6 bin counts.
#include "../common/particle.hlsli"

cbuffer DepthSortConstants : register(b0)
{
    float4 gSortAxis;
};

static const uint kBins = 16384;
static const uint kBlocks = kParticleCount / 1024;
static const uint kLast = 0xFFFFFFFFu;
static const uint kWholeBinRun = 64;

uint OrderedFromFloat(float f)
{
    uint u = asuint(f);
    return (u & 0x80000000u) != 0 ? ~u : (u | 0x80000000u);
}

float FloatFromOrdered(uint u)
{
    return asfloat((u & 0x80000000u) != 0 ? (u & 0x7FFFFFFFu) : ~u);
}

// False for dead records and depths that are not finite: those go last.
bool SortDepth(Particle p, out float depth)
{
    depth = dot(p.positionLife.xyz, gSortAxis.xyz);
    return ParticleAlive(p) && abs(depth) < 1e30;
}

// Every entry's resources, each on its own register.
StructuredBuffer<Particle> gParticles : register(t0);
StructuredBuffer<uint> gBounds : register(t1);
StructuredBuffer<uint2> gSlots : register(t2);
StructuredBuffer<uint> gStart : register(t3);
StructuredBuffer<uint> gBlockOffsets : register(t4);
StructuredBuffer<uint2> gKeys : register(t5);
StructuredBuffer<uint> gCounts : register(t6);
RWStructuredBuffer<uint> gBoundsOut : register(u0);
RWStructuredBuffer<uint> gBlockCounts : register(u1);
RWStructuredBuffer<uint2> gSlotsOut : register(u2);
RWStructuredBuffer<uint> gBlockOffsetsOut : register(u3);
RWStructuredBuffer<uint> gCountsOut : register(u4);
RWStructuredBuffer<uint> gStartOut : register(u5);
RWStructuredBuffer<uint2> gKeysOut : register(u6);
RWStructuredBuffer<Particle> gSortedOut : register(u7);

// ---- depthBounds ----

[numthreads(1024, 1, 1)]
void depthBounds(uint3 id : SV_DispatchThreadID)
{
    float depth;
    if (!SortDepth(gParticles[id.x], depth))
        return;
    InterlockedMin(gBoundsOut[0], OrderedFromFloat(depth));
    InterlockedMax(gBoundsOut[1], OrderedFromFloat(depth));
}

// ---- countKeys ----

// Monotonic in depth, so the bins keep the order; one bin when every depth is the same.
uint BinOf(float depth)
{
    float lo = FloatFromOrdered(gBounds[0]);
    float hi = FloatFromOrdered(gBounds[1]);
    if (!(hi > lo))
        return 0;
    float scaled = (depth - lo) * (float(kBins) / (hi - lo));
    return min(uint(max(scaled, 0.0)), kBins - 1);
}

[numthreads(1024, 1, 1)]
void countKeys(uint3 id : SV_DispatchThreadID, uint3 block : SV_GroupID)
{
    float depth;
    if (!SortDepth(gParticles[id.x], depth))
    {
        gSlotsOut[id.x] = uint2(kLast, 0);
        return;
    }
    uint bin = BinOf(depth);
    uint slot;
    InterlockedAdd(gBlockCounts[block.x * kBins + bin], 1u, slot);
    gSlotsOut[id.x] = uint2(bin, slot);
}

// ---- scanBlocks, scanBins ----

static const uint kScanThreads = 1024;
static const uint kPerThread = kBins / kScanThreads;
groupshared uint sSums[kScanThreads];

[numthreads(1024, 1, 1)]
void scanBlocks(uint3 id : SV_DispatchThreadID)
{
    uint sum = 0;
    for (uint b = 0; b < kBlocks; ++b)
    {
        uint at = b * kBins + id.x;
        uint count = gBlockCounts[at];
        gBlockCounts[at] = 0;
        gBlockOffsetsOut[at] = sum;
        sum += count;
    }
    gCountsOut[id.x] = sum;
}

[numthreads(1024, 1, 1)]
void scanBins(uint index : SV_GroupIndex)
{
    uint counts[kPerThread];
    uint total = 0;
    uint first = index * kPerThread;
    [unroll] for (uint k = 0; k < kPerThread; ++k)
    {
        counts[k] = gCountsOut[first + k];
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
    uint living = sSums[kScanThreads - 1];
    GroupMemoryBarrierWithGroupSync();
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
        gStartOut[first + j] = offset;
        offset += counts[j];
    }
    if (index == 0)
    {
        gStartOut[kBins] = living;
        gBoundsOut[0] = 0xFFFFFFFFu;
        gBoundsOut[1] = 0u;
    }
}

// ---- scatterKeys ----

[numthreads(1024, 1, 1)]
void scatterKeys(uint3 id : SV_DispatchThreadID, uint3 block : SV_GroupID)
{
    uint2 slot = gSlots[id.x];
    if (slot.x == kLast)
        return;
    float depth;
    SortDepth(gParticles[id.x], depth);
    uint bin = slot.x % kBins;
    uint place = gStart[bin] + gBlockOffsets[block.x * kBins + bin] + slot.y;
    if (place < kParticleCount)
        gKeysOut[place] = uint2(OrderedFromFloat(depth), id.x);
}

// ---- orderKeys ----

bool KeyBefore(uint2 a, uint2 b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

[numthreads(1024, 1, 1)]
void orderKeys(uint3 id : SV_DispatchThreadID)
{
    if (id.x >= gStart[kBins])
    {
        gSortedOut[id.x] = DeadParticle();
        return;
    }
    uint2 key = gKeys[id.x];
    uint index = key.y % kParticleCount;
    uint bin = gSlots[index].x % kBins;
    uint block = index / 1024;
    uint first = gStart[bin];
    uint last = first + gCounts[bin];
    if (gCounts[bin] > kWholeBinRun)
    {
        last = block + 1 < kBlocks ? first + gBlockOffsets[(block + 1) * kBins + bin] : last;
        first += gBlockOffsets[block * kBins + bin];
    }
    last = min(last, kParticleCount);
    uint place = first;
    for (uint k = first; k < last; ++k)
        place += KeyBefore(gKeys[k], key) ? 1u : 0u;
    gSortedOut[min(place, kParticleCount - 1)] = gParticles[index];
}
