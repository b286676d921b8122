// entries: cs:HistogramCS cs:AverageLuminanceCS
// Log-luminance histogram for auto exposure, then the weighted average bin, adapted over time.
#include "..\ShaderSettings.h"
#include "Shared\Common.h"

cbuffer HistogramConstants : register(b1)
{
    uint gWidth;
    uint gHeight;
    float gMinLogLum;
    float gInvLogLumRange;
    float gLogLumRange;
    float gTau;
    float gPixelCount;
};

Texture2D<float4> gHdr : register(t0);
RWByteAddressBuffer gHistogram : register(u0);
RWTexture2D<float> gAverage : register(u1);

groupshared uint gBins[HISTOGRAM_BINS];

uint BinOf(float3 color)
{
    float lum = Luminance(color);
    if (lum < 0.005) return 0;
    float logLum = saturate((log2(lum) - gMinLogLum) * gInvLogLumRange);
    return (uint)(logLum * (HISTOGRAM_BINS - 2) + 1.0);
}

[numthreads(8, 8, 1)]
void HistogramCS(uint groupIndex : SV_GroupIndex, uint3 id : SV_DispatchThreadID)
{
    if (groupIndex < HISTOGRAM_BINS) gBins[groupIndex] = 0;
    GroupMemoryBarrierWithGroupSync();
    if (id.x < gWidth && id.y < gHeight)
    {
        uint bin = BinOf(gHdr.Load(int3(id.xy, 0)).rgb);
        InterlockedAdd(gBins[bin], 1);
    }
    GroupMemoryBarrierWithGroupSync();
    if (groupIndex < HISTOGRAM_BINS) gHistogram.InterlockedAdd(groupIndex * 4, gBins[groupIndex]);
}

groupshared float gWeighted[HISTOGRAM_BINS];

[numthreads(HISTOGRAM_BINS, 1, 1)]
void AverageLuminanceCS(uint groupIndex : SV_GroupIndex)
{
    uint count = gHistogram.Load(groupIndex * 4);
    gWeighted[groupIndex] = count * groupIndex;
    GroupMemoryBarrierWithGroupSync();
    gHistogram.Store(groupIndex * 4, 0);
    for (uint cutoff = HISTOGRAM_BINS >> 1; cutoff > 0; cutoff >>= 1)
    {
        if (groupIndex < cutoff) gWeighted[groupIndex] += gWeighted[groupIndex + cutoff];
        GroupMemoryBarrierWithGroupSync();
    }
    if (groupIndex == 0)
    {
        float zeroBin = (float)count;
        float weightedLog = (gWeighted[0] / max(gPixelCount - zeroBin, 1.0)) - 1.0;
        float average = exp2(weightedLog / (HISTOGRAM_BINS - 2) * gLogLumRange + gMinLogLum);
        float last = gAverage[uint2(0, 0)];
        gAverage[uint2(0, 0)] = last + (average - last) * (1 - exp(-gTau));
    }
}
