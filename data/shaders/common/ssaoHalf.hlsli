// The half-resolution ambient occlusion's texel layout, shared by its estimate and its upsample.
#ifndef QUOLM_SSAO_HALF_HLSLI
#define QUOLM_SSAO_HALF_HLSLI

// The region pixel a half texel holds: one of its 2 x 2 block on a rotated grid, so neighbouring
// texels sample different rows and columns (both sides of a silhouette keep real surfaces).
float2 HalfTexelPixel(int2 texel, float2 regionSize)
{
    return min(float2(texel * 2 + int2(texel.y & 1, texel.x & 1)), regionSize - 1.0);
}

#endif
