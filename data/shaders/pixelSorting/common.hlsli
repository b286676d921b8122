// Shared by "pixelSorting//pixelRange" and "pixelSorting//pixelSort": the constants and the layout
// of the run buffer. Per line (a row when gHorizontal is 1, else a column) 32 uints of u1: [0] the
// run count (at most kMaxRuns), then per run start | end << 16 (end exclusive), in pixels along
// the line from the region's edge. Per line 144 uints of the second buffer keep, for each run,
// the brightness range found (min, max as float bits) and the line length.
#ifndef QUOLM_PIXEL_SORTING_HLSLI
#define QUOLM_PIXEL_SORTING_HLSLI

cbuffer PixelSortingParameters : register(b0)
{
    float  gBlackVal;
    float  gHorizontal;
    float4 gRegion;        // x, y, width, height in pixels
    float  gMode;          // 0 "Black": runs of pixels brighter than gBlackVal; 1 "White": darker
    float  gInvertSort;
    float  gUseColorAverage;
};

static const uint kLineStride = 32;
static const uint kMaxRuns = 16;
static const uint kStatsStride = 144;
static const uint kMaxLines = 2048;

uint LineCount()
{
    return min(uint(gHorizontal > 0.5 ? gRegion.w : gRegion.z), kMaxLines);
}
uint LineLength()
{
    return min(uint(gHorizontal > 0.5 ? gRegion.z : gRegion.w), 65535u);
}
int2 PixelOf(uint lineIndex, uint along)
{
    return gHorizontal > 0.5 ? int2(int(gRegion.x) + int(along), int(gRegion.y) + int(lineIndex))
                             : int2(int(gRegion.x) + int(lineIndex), int(gRegion.y) + int(along));
}
float Brightness(float3 c)
{
    return gUseColorAverage > 0.5 ? (c.r + c.g + c.b) / 3.0 : dot(c, float3(0.2126, 0.7152, 0.0722));
}

#endif
