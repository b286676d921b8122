// "pixelSorting//mergeSort", loaded by the PixelSorting operator: sorts each line whole by the key
// (start of the pixel's run, brightness, position) with one merge pass per doubling of the sorted
// blocks, so a pixel costs a binary search a pass instead of a read of every pixel of its run. A
// pixel outside any run (its runs entry 0) is a run of its own and stays put; ties keep their
// order, as pixelSort's ranks do. One thread per pixel, groups of 64 along a line, a group row a line.
// Keys live in RG32F textures, a texel a key (along a line in x, a line a row): run start * 4096 +
// position (exact for lines of at most 4096 pixels), and the brightness, negated for a descending
// sort; texture reads are far cheaper than buffer reads at scattered places.
//   keys:  reads t0 the source and u1 the runs (common.hlsli); writes u3 the keys in line order.
//   merge: merges blocks of gBlockSize keys in pairs, t1 into u3.
//   place: writes u2 the destination's every pixel of the region from the sorted keys in t1.
#include "common.hlsli"

cbuffer MergeParameters : register(b1)
{
    uint gBlockSize;
};

Texture2D<float4> gSource : register(t0);
RWStructuredBuffer<uint> gRuns : register(u1);
[[vk::image_format("rgba16f")]] RWTexture2D<float4> gDestination : register(u2);
Texture2D<float2> gKeys : register(t1);
[[vk::image_format("rg32f")]] RWTexture2D<float2> gMerged : register(u3);

bool Before(float2 a, float2 b)
{
    float startA = floor(a.x * (1.0 / 4096.0)), startB = floor(b.x * (1.0 / 4096.0));
    if (startA != startB) return startA < startB;
    if (a.y != b.y) return a.y < b.y;
    return a.x < b.x;
}

[numthreads(64, 1, 1)]
void keys(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x, lineIndex = id.y;
    if (lineIndex >= LineCount() || i >= LineLength()) return;
    uint packed = gRuns[RunIndex(lineIndex, i)];
    uint start = packed == 0u ? i : packed & 0xFFFFu;
    float b = Brightness(gSource.Load(int3(PixelOf(lineIndex, i), 0)).rgb);
    gMerged[int2(i, lineIndex)] = float2(float(start * 4096u + i), gInvertSort > 0.5 ? -b : b);
}

[numthreads(64, 1, 1)]
void merge(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x, lineIndex = id.y;
    uint length = LineLength();
    if (lineIndex >= LineCount() || i >= length) return;
    uint own = i - i % gBlockSize;
    uint other = own ^ gBlockSize;
    float2 key = gKeys.Load(int3(i, lineIndex, 0)).xy;
    uint target = i;
    if (other < length)
    {
        // Keys are distinct (positions differ), so counting the other block's keys before this one
        // places it; the step loop runs the same count for every thread.
        uint count = min(gBlockSize, length - other);
        uint before = 0;
        for (uint step = gBlockSize; step > 0; step >>= 1)
        {
            if (before + step <= count && Before(gKeys.Load(int3(other + before + step - 1, lineIndex, 0)).xy, key))
                before += step;
        }
        target = min(own, other) + (i - own) + before;
    }
    gMerged[int2(target, lineIndex)] = key;
}

[numthreads(64, 1, 1)]
void place(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x, lineIndex = id.y;
    if (lineIndex >= LineCount() || i >= LineLength()) return;
    uint from = uint(gKeys.Load(int3(i, lineIndex, 0)).x) & 4095u;
    gDestination[PixelOf(lineIndex, i)] = gSource.Load(int3(PixelOf(lineIndex, from), 0));
}
