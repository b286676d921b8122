// "motionBlur": per-pixel motion blur after McGuire, Hennessy, Bukowski and Osman (2012)
// (entries VS, PSVelocityFromView, PSDownsample, PSBlurV, PSBlurH, PS), run by the post-process
// manager for the MotionBlur operator.
// PSVelocityFromView: t0 the G-buffer velocity (current UV - previous UV of the region); writes
//   the half exposure vector in pixels (x gStrength / 10) at half resolution.
// PSDownsample: t0 that; writes per tile the vector of greatest length (tile max).
// PSBlurV / PSBlurH: t0 the tiles; the greatest vector among the neighbouring tiles (neighbour
//   max; a maximum is separable, so two passes cover the 3 x 3 tiles).
// PS: t0 source, t1 neighbour max, t2 mask, t3 G-buffer velocity, t4 G-buffer normal target
//   (linear depth in w); the reconstruction filter samples along the neighbourhood's dominant
//   velocity and weighs each tap by depth order and by whether its own or the centre's blur
//   covers the distance between them. gAlpha blends the result over the source; with a mask
//   (gMaskImageConnected) the mask's luminance weighs it further.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"
#include "common/color.hlsli"

cbuffer MotionBlurParameters : register(b0)
{
    float  gStrength;
    float  gAlpha;
    float2 gRegionScale;
    float2 gRegionOffset;
    float2 gScreenSize;
    float  gMaskImageConnected;
};

Texture2D gInput0 : register(t0);
Texture2D gInput1 : register(t1);
Texture2D gInput2 : register(t2);
Texture2D gInput3 : register(t3);
Texture2D gInput4 : register(t4);
SamplerState gSampler0 : register(s0);
SamplerState gSampler1 : register(s1);
SamplerState gSampler2 : register(s2);
SamplerState gSampler3 : register(s3);
SamplerState gSampler4 : register(s4);

static const int kTaps = 15;
static const float kMaxBlur = 32.0;     // pixels of half exposure
static const float kSoftZ = 0.1;        // metres over which depth order fades

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float2 LongerOf(float2 a, float2 b)
{
    return dot(a, a) >= dot(b, b) ? a : b;
}

float4 PSVelocityFromView(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float2 v = gInput0.SampleLevel(gSampler0, uv, 0.0).xy;
    if (any(isnan(v))) v = float2(0.0, 0.0);
    float2 pixels = v * gScreenSize * 0.5 * max(gStrength, 0.0) / 10.0;
    float len = length(pixels);
    if (len > kMaxBlur) pixels *= kMaxBlur / len;
    return float4(pixels, 0.0, 0.0);
}

float4 PSDownsample(PostPixelIn i) : SV_Target0
{
    float w, h;
    gInput0.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float2 best = 0.0;
    [unroll] for (int y = -1; y <= 1; ++y)
        [unroll] for (int x = -1; x <= 1; ++x)
            best = LongerOf(best, gInput0.SampleLevel(gSampler0, uv + float2(x, y) * texel * 0.5, 0.0).xy);
    return float4(best, 0.0, 0.0);
}

float2 NeighbourMax(float2 regionUV, float2 axis)
{
    float w, h;
    gInput0.GetDimensions(w, h);
    float2 uv = SourceUV(regionUV, gRegionScale, gRegionOffset);
    float2 best = 0.0;
    [unroll] for (int k = -2; k <= 2; ++k)
        best = LongerOf(best, gInput0.SampleLevel(gSampler0, uv + axis * k / float2(w, h), 0.0).xy);
    return best;
}

float4 PSBlurV(PostPixelIn i) : SV_Target0
{
    return float4(NeighbourMax(i.uv, float2(0.0, 1.0)), 0.0, 0.0);
}

float4 PSBlurH(PostPixelIn i) : SV_Target0
{
    return float4(NeighbourMax(i.uv, float2(1.0, 0.0)), 0.0, 0.0);
}

float Cone(float distance, float speed)
{
    return saturate(1.0 - distance / max(speed, 1e-3));
}
float Cylinder(float distance, float speed)
{
    return 1.0 - smoothstep(0.95 * speed, 1.05 * speed, distance);
}
float SoftDepthCompare(float za, float zb)
{
    return saturate(1.0 - (za - zb) / kSoftZ);
}

float2 PixelVelocity(float2 uv)
{
    float2 v = gInput3.SampleLevel(gSampler3, uv, 0.0).xy;
    if (any(isnan(v))) v = float2(0.0, 0.0);
    float2 pixels = v * gScreenSize * 0.5 * max(gStrength, 0.0) / 10.0;
    float len = length(pixels);
    return len > kMaxBlur ? pixels * (kMaxBlur / len) : pixels;
}

float DepthAt(float2 uv)
{
    float4 nd = gInput4.SampleLevel(gSampler4, uv, 0.0);
    return GBufferIsEmpty(nd) ? 1e4 : nd.w;
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gInput0.SampleLevel(gSampler0, uv, 0.0);
    float2 vn = gInput1.SampleLevel(gSampler1, i.uv, 0.0).xy;
    float speedN = length(vn);
    if (speedN < 0.5 || gAlpha <= 0.0)
        return source;
    float w, h;
    gInput0.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);

    float2 vx = PixelVelocity(uv);
    float speedX = max(length(vx), 0.5);
    float zx = DepthAt(uv);
    float weight = 1.0 / speedX;
    float3 sum = source.rgb * weight;
    // Interleaved gradient noise offsets the taps per pixel, trading banding for fine noise.
    float jitter = frac(52.9829189 * frac(dot(i.position.xy, float2(0.06711056, 0.00583715)))) - 0.5;
    [unroll] for (int k = 0; k < kTaps; ++k)
    {
        if (k == kTaps / 2) continue;
        float t = lerp(-1.0, 1.0, (float(k) + jitter + 1.0) / (kTaps + 1.0));
        float2 offset = vn * t;
        float distance = length(offset);
        float2 uvy = uv + offset * texel;
        float zy = DepthAt(uvy);
        float speedY = max(length(PixelVelocity(uvy)), 0.5);
        float front = SoftDepthCompare(zx, zy);
        float back = SoftDepthCompare(zy, zx);
        float a = front * Cone(distance, speedY) + back * Cone(distance, speedX) +
                  Cylinder(distance, speedY) * Cylinder(distance, speedX) * 2.0;
        sum += gInput0.SampleLevel(gSampler0, uvy, 0.0).rgb * a;
        weight += a;
    }
    float3 blurred = sum / weight;
    float amount = saturate(gAlpha);
    if (gMaskImageConnected > 0.5)
        amount *= saturate(Luminance(gInput2.SampleLevel(gSampler2, uv, 0.0).rgb));
    return SafeColor(float4(lerp(source.rgb, blurred, amount), source.a));
}
