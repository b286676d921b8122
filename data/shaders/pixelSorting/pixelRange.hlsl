// "pixelSorting//pixelRange" (entry main), loaded by the PixelSorting operator: finds the runs of
// pixels to sort along each line and tags every pixel with its run. One thread per line. Reads t0
// the source; writes u1 the runs (layout in common.hlsli).
#include "common.hlsli"

Texture2D<float4> gSource : register(t0);
RWStructuredBuffer<uint> gRuns : register(u1);

bool InRun(float3 c)
{
    float b = Brightness(c);
    return gMode < 0.5 ? b > gBlackVal : b < gBlackVal;
}

[numthreads(64, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    uint lineIndex = id.x;
    if (lineIndex >= LineCount()) return;
    uint length = LineLength();
    uint start = 0;
    bool open = false;
    for (uint along = 0; along <= length; ++along)
    {
        bool inside = along < length && InRun(gSource.Load(int3(PixelOf(lineIndex, along), 0)).rgb);
        if (inside && !open)
        {
            open = true;
            start = along;
        }
        else if (!inside)
        {
            // A run of one pixel has nothing to sort.
            if (open)
            {
                uint packed = along - start > 1 ? start | (along << 16) : 0u;
                for (uint i = start; i < along; ++i) gRuns[RunIndex(lineIndex, i)] = packed;
            }
            if (along < length) gRuns[RunIndex(lineIndex, along)] = 0u;
            open = false;
        }
    }
}
