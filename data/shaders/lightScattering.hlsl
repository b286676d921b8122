// "lightScattering": the half-resolution march of the scattering lights made smooth and laid over
// the lit image.
//   VS, FilterPS (half resolution): a depth-aware 3 x 3 tent (weights 1/2, 1, 1/2 a side) that
//     holds each of the march's 4 jitter offsets equally, so the dither averages out while texels
//     of another depth are left out.
//   VS, CompositePS (full resolution, over the region): joint bilateral upsampling of the filtered
//     target; writes (in-scattered light, exp(-optical depth)) for the blend
//     destination x alpha + colour, so the surface behind is dimmed by the medium's transmittance.
// Reads: t0 the half-resolution image, t1 the depth target (full resolution). Parameters:
// gInvWorldViewProj, gEyePos, gRegionScale, gRegionOffset as the lights have them.
cbuffer ScatteringParameters : register(b0)
{
    float4x4 gInvWorldViewProj;
    float3   gEyePos;
    float2   gRegionScale;
    float2   gRegionOffset;
};

Texture2D gScattering : register(t0);
Texture2D gDepth      : register(t1);

#include "common/depth.hlsli"

float4 VS(uint id : SV_VertexID) : SV_Position
{
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    return float4(ndc, 0.0, 1.0);
}

// Distance from the eye to what a full-resolution texel shows (the far plane when empty).
float EyeDistance(int2 texel)
{
    float width, height;
    gDepth.GetDimensions(width, height);
    texel = clamp(texel, int2(0, 0), int2(width, height) - 1);
    float depth = gDepth.Load(int3(texel, 0)).r;
    float2 uv = RegionUV((float2(texel) + 0.5) / float2(width, height), gRegionScale, gRegionOffset);
    return length(PositionFromDepth(uv, depth, gInvWorldViewProj) - gEyePos);
}

// Weight of a sample at distance z for a pixel at distance reference: about 1 within 2 % and
// nothing across an edge.
float DepthWeight(float z, float reference)
{
    float x = (z - reference) / (0.02 * reference + 0.01);
    return exp(-x * x);
}

int2 HalfSize()
{
    float width, height;
    gScattering.GetDimensions(width, height);
    return int2(width, height);
}

float4 FilterPS(float4 position : SV_Position) : SV_Target0
{
    int2 centre = int2(position.xy);
    int2 last = HalfSize() - 1;
    float reference = EyeDistance(centre * 2);
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float total = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            int2 q = clamp(centre + int2(x, y), int2(0, 0), last);
            float w = (x == 0 ? 1.0 : 0.5) * (y == 0 ? 1.0 : 0.5);
            w *= DepthWeight(EyeDistance(q * 2), reference);
            sum += w * gScattering.Load(int3(q, 0));
            total += w;
        }
    return sum / max(total, 1e-6);
}

float4 CompositePS(float4 position : SV_Position) : SV_Target0
{
    int2 texel = int2(position.xy);
    int2 last = HalfSize() - 1;
    float reference = EyeDistance(texel);
    // Half-resolution pixel q stands for full texel 2q: even texels sit on a sample, odd ones
    // halfway between two.
    int2 q0 = texel >> 1;
    float2 f = float2(texel & 1) * 0.5;
    float4 sum = float4(0.0, 0.0, 0.0, 0.0);
    float total = 0.0;
    float4 nearest = float4(0.0, 0.0, 0.0, 0.0);
    float nearestGap = 1e30;
    for (int y = 0; y <= 1; ++y)
        for (int x = 0; x <= 1; ++x) {
            int2 q = min(q0 + int2(x, y), last);
            float z = EyeDistance(q * 2);
            float4 s = gScattering.Load(int3(q, 0));
            float w = (x == 0 ? 1.0 - f.x : f.x) * (y == 0 ? 1.0 - f.y : f.y);
            w *= DepthWeight(z, reference);
            sum += w * s;
            total += w;
            if (abs(z - reference) < nearestGap) {
                nearestGap = abs(z - reference);
                nearest = s;
            }
        }
    float4 s = total > 1e-4 ? sum / total : nearest;
    return float4(max(s.rgb, 0.0), exp(-max(s.a, 0.0)));
}
