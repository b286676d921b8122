// "pixelSorting//pixelSort" (entry main), loaded by the PixelSorting operator: sorts each run
// found by pixelRange by brightness (ascending, or descending with gInvertSort). One thread per
// pixel (groups of 64 along a line, one group row per line) places its pixel at its rank: the
// number of pixels of its run that sort before it, ties by position, so the sort is stable.
// Pixels outside runs are not written: the destination holds a copy of the source.
// Reads t0 the source and u1 the runs; writes u2 the destination image.
#include "common.hlsli"

Texture2D<float4> gSource : register(t0);
RWStructuredBuffer<uint> gRuns : register(u1);
[[vk::image_format("rgba16f")]] RWTexture2D<float4> gDestination : register(u2);

bool Before(float a, uint ia, float b, uint ib)
{
    bool less = gInvertSort > 0.5 ? a > b : a < b;
    return less || (a == b && ia < ib);
}

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint i = id.x;
    uint lineIndex = id.y;
    if (lineIndex >= LineCount() || i >= LineLength()) return;
    uint packed = gRuns[RunIndex(lineIndex, i)];
    uint start = packed & 0xFFFFu;
    uint end = packed >> 16;
    if (end <= start + 1) return;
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
