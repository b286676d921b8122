// "pixelSorting//pixelRange" (entry main), loaded by the PixelSorting operator: finds per lineIndex the
// runs of pixels to sort. One thread per lineIndex (2,048 groups). Reads t0 the source; writes u1 the
// runs and u2 the per-run statistics (layout in common.hlsli).
#include "common.hlsli"

Texture2D<float4> gSource : register(t0);
RWStructuredBuffer<uint> gRuns : register(u1);
RWStructuredBuffer<uint> gStats : register(u2);

bool InRun(float3 c)
{
    float b = Brightness(c);
    return gMode < 0.5 ? b > gBlackVal : b < gBlackVal;
}

[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint lineIndex = id.x;
    if (lineIndex >= LineCount()) return;
    uint length = LineLength();
    uint count = 0;
    uint start = 0;
    bool open = false;
    float lo = 3.0e38, hi = -3.0e38;
    for (uint along = 0; along <= length; ++along)
    {
        bool inside = false;
        float b = 0.0;
        if (along < length)
        {
            float3 c = gSource.Load(int3(PixelOf(lineIndex, along), 0)).rgb;
            inside = InRun(c);
            b = Brightness(c);
        }
        if (inside && !open)
        {
            open = true;
            start = along;
            lo = b;
            hi = b;
        }
        else if (inside)
        {
            lo = min(lo, b);
            hi = max(hi, b);
        }
        else if (open)
        {
            open = false;
            if (count < kMaxRuns && along - start > 1)
            {
                gRuns[lineIndex * kLineStride + 1 + count] = start | (along << 16);
                gStats[lineIndex * kStatsStride + count * 2] = asuint(lo);
                gStats[lineIndex * kStatsStride + count * 2 + 1] = asuint(hi);
                ++count;
            }
        }
    }
    gRuns[lineIndex * kLineStride] = count;
    gStats[lineIndex * kStatsStride + kStatsStride - 1] = length;
}
