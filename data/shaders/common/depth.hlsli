// Depth and position reconstruction shared by every pass that reads the depth target.
// Depth is Direct3D's 0 (near) to 1 (far); matrices are row-vector (mul(v, M)).
#ifndef QUOLM_DEPTH_HLSLI
#define QUOLM_DEPTH_HLSLI

// UV inside the region from UV of the whole target.
float2 RegionUV(float2 targetUV, float2 regionScale, float2 regionOffset)
{
    return (targetUV - regionOffset) / max(regionScale, 1e-6);
}

// Clip-space x, y of a region UV (row 0 at the top).
float2 UVToNdc(float2 uv)
{
    return float2(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0);
}
float2 NdcToUV(float2 ndc)
{
    return float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
}

// View-space z from a depth-buffer value, for a perspective projection p:
// depth = p[2][2] + p[3][2] / z.
float LinearViewDepth(float depth, float4x4 proj)
{
    float d = depth - proj[2][2];
    return abs(d) > 1e-12 ? proj[3][2] / d : 65504.0;
}

// The point under a region UV at a depth, through the inverse of a (view x projection) or of a
// projection alone (then the result is in view space).
float3 PositionFromDepth(float2 regionUV, float depth, float4x4 inverseProjection)
{
    float4 p = mul(float4(UVToNdc(regionUV), depth, 1.0), inverseProjection);
    return p.xyz / (abs(p.w) > 1e-12 ? p.w : 1e-12);
}

#endif
