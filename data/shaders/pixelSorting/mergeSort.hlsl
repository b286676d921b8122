// "pixelSorting//mergeSort", loaded by the PixelSorting operator: sorts each line whole by the key
// (start of the pixel's run, brightness, position) with one merge pass per doubling of the sorted
// blocks, so a pixel costs a binary search a pass instead of a read of every pixel of its run. A
// pixel outside any run (its runs entry 0) is a run of its own and stays put; ties keep their
// order, as pixelSort's ranks do. One thread per pixel, groups of 64 along a line, a group row a line.
// Keys live in RGBA32F textures, a texel a key (along a line in x, a line a row), each channel a
// whole number below 65536: run start, brightness key's high and low halves, position; texture
// reads are far cheaper than buffer reads at scattered places.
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
Texture2D<float4> gKeys : register(t1);
[[vk::image_format("rgba32f")]] RWTexture2D<float4> gMerged : register(u3);

uint OrderedKey(float b)
{
    // -0 and +0 compare equal as floats: one key for both.
    uint u = b == 0.0 ? 0u : asuint(b);
    u = (u & 0x80000000u) != 0u ? ~u : u | 0x80000000u;
    return gInvertSort > 0.5 ? ~u : u;
}

bool Before(float4 a, float4 b)
{
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    if (a.z != b.z) return a.z < b.z;
    return a.w < b.w;
}

[numthreads(64, 1, 1)]
void keys(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x, lineIndex = id.y;
    if (lineIndex >= LineCount() || i >= LineLength()) return;
    uint packed = gRuns[RunIndex(lineIndex, i)];
    uint start = packed == 0u ? i : packed & 0xFFFFu;
    float b = Brightness(gSource.Load(int3(PixelOf(lineIndex, i), 0)).rgb);
    uint key = OrderedKey(b);
    gMerged[int2(i, lineIndex)] = float4(start, key >> 16, key & 0xFFFFu, i);
}

[numthreads(64, 1, 1)]
void merge(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x, lineIndex = id.y;
    uint length = LineLength();
    if (lineIndex >= LineCount() || i >= length) return;
    uint own = i - i % gBlockSize;
    uint other = own ^ gBlockSize;
    float4 key = gKeys.Load(int3(i, lineIndex, 0));
    uint target = i;
    if (other < length)
    {
        // Keys are distinct (positions differ), so counting the other block's keys before this one
        // places it; the step loop runs the same count for every thread.
        uint count = min(gBlockSize, length - other);
        uint before = 0;
        for (uint step = gBlockSize; step > 0; step >>= 1)
        {
            if (before + step <= count && Before(gKeys.Load(int3(other + before + step - 1, lineIndex, 0)), key))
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
    uint from = uint(gKeys.Load(int3(i, lineIndex, 0)).w);
    gDestination[PixelOf(lineIndex, i)] = gSource.Load(int3(PixelOf(lineIndex, from), 0));
}
