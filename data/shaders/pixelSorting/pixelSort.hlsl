// "pixelSorting//pixelSort" (entry main), loaded by the PixelSorting operator: sorts each run
// found by pixelRange by brightness (ascending, or descending with gInvertSort). Groups
// (2,048 lines x 16 runs) of 64 threads; each thread places some pixels of its run at their rank
// (the number of pixels of the run that sort before them, ties by position, so the sort is
// stable). Pixels outside runs are not written: the destination holds a copy of the source.
// Reads t0 the source and u1 the runs; writes u2 the destination image (u3 the statistics are
// not needed here).
#include "common.hlsli"

Texture2D<float4> gSource : register(t0);
RWStructuredBuffer<uint> gRuns : register(u1);
[[vk::image_format("rgba16f")]] RWTexture2D<float4> gDestination : register(u2);
RWStructuredBuffer<uint> gStats : register(u3);

static const uint kThreads = 64;

bool Before(float a, uint ia, float b, uint ib)
{
    bool less = gInvertSort > 0.5 ? a > b : a < b;
    return less || (a == b && ia < ib);
}

[numthreads(64, 1, 1)]
void main(uint3 group : SV_GroupID, uint thread : SV_GroupIndex)
{
    uint lineIndex = group.x;
    uint run = group.y;
    if (lineIndex >= LineCount() || run >= kMaxRuns) return;
    if (run >= gRuns[lineIndex * kLineStride]) return;
    uint packed = gRuns[lineIndex * kLineStride + 1 + run];
    uint start = packed & 0xFFFFu;
    uint end = min(packed >> 16, LineLength());
    for (uint i = start + thread; i < end; i += kThreads)
    {
        float4 ci = gSource.Load(int3(PixelOf(lineIndex, i), 0));
        float bi = Brightness(ci.rgb);
        uint rank = 0;
        for (uint j = start; j < end; ++j)
        {
            float bj = Brightness(gSource.Load(int3(PixelOf(lineIndex, j), 0)).rgb);
            if (Before(bj, j, bi, i)) ++rank;
        }
        gDestination[PixelOf(lineIndex, start + rank)] = ci;
    }
}
