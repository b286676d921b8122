// Shared by "pixelSorting//pixelRange" and "pixelSorting//pixelSort": the constants and the layout
// of the run buffer. A line is a row when gHorizontal is 1, else a column. The run buffer holds one
// uint per pixel of the region, line after line: start | end << 16 (end exclusive, in pixels along
// the line from the region's edge) of the run the pixel sorts within, or 0 when it stays put.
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

uint LineCount()
{
    return uint(gHorizontal > 0.5 ? gRegion.w : gRegion.z);
}
uint LineLength()
{
    return min(uint(gHorizontal > 0.5 ? gRegion.z : gRegion.w), 65535u);
}
uint RunIndex(uint lineIndex, uint along)
{
    return lineIndex * LineLength() + along;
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
