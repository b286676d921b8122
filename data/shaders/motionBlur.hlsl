// "motionBlur": per-pixel motion blur after McGuire, Hennessy, Bukowski and Osman (2012), "A
// reconstruction filter for plausible motion blur" (entries VS, PSVelocityFromView, PSDownsample,
// PSBlurV, PSBlurH, PS), run by the post-process manager for the MotionBlur operator.
// Blurs are half exposures in pixels, at most 32 px per 720 rows of the frame; tiles are that
// long (rounded up to a multiple of 4 px).
// PSVelocityFromView: t0 the G-buffer velocity (current UV - previous UV of the region); writes
//   the longest half exposure (x gStrength / 10) of each 2 x 2 block at half resolution.
// PSDownsample: t0 that; the longest vector of each 2 x 2 block, at quarter resolution.
// PSBlurV / PSBlurH: t0 the quarter-resolution vectors; the tile maximum and then the greatest of
//   the 3 x 3 neighbouring tiles (neighbour max), one axis per pass.
// PS: t0 source, t1 neighbour max, t2 mask, t3 G-buffer velocity, t4 G-buffer normal target
//   (positive view depth in w); the reconstruction gathers jittered taps along the neighbour max
//   and weighs each by depth order and by whether its own or the centre's blur covers the distance
//   between them. gAlpha blends the result over the source; with a mask (gMaskImageConnected) the
//   mask's luminance weighs it further.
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
static const float kMaxBlur720 = 32.0;  // greatest half exposure in pixels at a 720-row frame
static const float kSoftZ = 0.1;        // metres over which depth order fades

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float2 LongerOf(float2 a, float2 b)
{
    return dot(a, a) >= dot(b, b) ? a : b;
}

// The longest blur follows the frame height, so a production looks the same at any resolution.
float MaxBlur()
{
    return max(kMaxBlur720 * gScreenSize.y / 720.0, 1.0);
}

// Tiles are as wide as the longest blur (rounded up to whole quarter-resolution texels), so a
// pixel's blur never reaches past the neighbouring tiles.
int TileQuarterTexels()
{
    return max(int(ceil(MaxBlur() / 4.0)), 1);
}

// G-buffer velocity (a UV difference over one frame) to the half exposure in pixels.
float2 HalfExposure(float2 v)
{
    if (any(isnan(v))) v = float2(0.0, 0.0);
    float2 pixels = v * gScreenSize * 0.5 * max(gStrength, 0.0) / 10.0;
    float len = length(pixels);
    float limit = MaxBlur();
    return len > limit ? pixels * (limit / len) : pixels;
}

float4 PSVelocityFromView(PostPixelIn i) : SV_Target0
{
    float w, h;
    gInput0.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    // The longest of the 2 x 2 pixels (their centres, so the linear sampler returns them whole):
    // a thin fast object keeps its speed in the tiles.
    float2 best = 0.0;
    [unroll] for (int y = 0; y < 2; ++y)
        [unroll] for (int x = 0; x < 2; ++x)
            best = LongerOf(best, HalfExposure(gInput0.SampleLevel(gSampler0, uv + (float2(x, y) - 0.5) * texel, 0.0).xy));
    return float4(best, 0.0, 0.0);
}

// The longest of the 2 x 2 half-resolution vectors under each quarter-resolution texel.
float4 PSDownsample(PostPixelIn i) : SV_Target0
{
    int2 q = int2(i.position.xy) * 2;
    float2 best = 0.0;
    [unroll] for (int y = 0; y < 2; ++y)
        [unroll] for (int x = 0; x < 2; ++x)
            best = LongerOf(best, gInput0.Load(int3(q + int2(x, y), 0)).xy);
    return float4(best, 0.0, 0.0);
}

// The tile maximum followed by the maximum over the 3 x 3 neighbouring tiles is the maximum over
// the aligned block of 3 x 3 tiles around the pixel's tile; a maximum is separable, so PSBlurV
// and PSBlurH each cover one axis of that block. Every texel of a tile gets the same value.
float2 NeighbourMax(int2 texel, int axis)
{
    float w, h;
    gInput0.GetDimensions(w, h);
    int tile = TileQuarterTexels();
    int size = axis == 0 ? int(w) : int(h);
    int first = max((texel[axis] / tile - 1) * tile, 0);
    int last = min((texel[axis] / tile + 2) * tile, size) - 1;
    float2 best = 0.0;
    int2 along = axis == 0 ? int2(1, 0) : int2(0, 1);
    int2 across = texel * (int2(1, 1) - along);
    for (int k = first; k <= last; ++k)
        best = LongerOf(best, gInput0.Load(int3(across + along * k, 0)).xy);
    return best;
}

float4 PSBlurV(PostPixelIn i) : SV_Target0
{
    return float4(NeighbourMax(int2(i.position.xy), 1), 0.0, 0.0);
}

float4 PSBlurH(PostPixelIn i) : SV_Target0
{
    return float4(NeighbourMax(int2(i.position.xy), 0), 0.0, 0.0);
}

float Cone(float distance, float speed)
{
    return saturate(1.0 - distance / speed);
}
float Cylinder(float distance, float speed)
{
    return 1.0 - smoothstep(0.95 * speed, 1.05 * speed, distance);
}
// 1 where depth a lies in front of (nearer than) depth b, fading to 0 over kSoftZ behind it.
// View depth is positive and grows away from the camera.
float SoftDepthCompare(float za, float zb)
{
    return saturate(1.0 - (za - zb) / kSoftZ);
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
    if (speedN < 0.505 || gAlpha <= 0.0)
        return source;
    float w, h;
    gInput0.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);

    float speedX = max(length(HalfExposure(gInput3.SampleLevel(gSampler3, uv, 0.0).xy)), 0.5);
    float zx = DepthAt(uv);
    float weight = 1.0 / speedX;
    float3 sum = source.rgb * weight;
    // Interleaved gradient noise offsets the taps per pixel, trading banding for fine noise.
    float jitter = frac(52.9829189 * frac(dot(i.position.xy, float2(0.06711056, 0.00583715)))) - 0.5;
    [unroll] for (int k = 0; k < kTaps; ++k)
    {
        if (k == kTaps / 2) continue;
        float t = lerp(-1.0, 1.0, (float(k) + jitter + 1.0) / (kTaps + 1.0));
        // Taps land on pixel centres, so colour, depth and velocity come from the same pixel.
        float2 offset = round(vn * t);
        float distance = length(offset);
        float2 uvy = uv + offset * texel;
        float zy = DepthAt(uvy);
        float speedY = max(length(HalfExposure(gInput3.SampleLevel(gSampler3, uvy, 0.0).xy)), 0.5);
        // A tap in front blurs over the centre by its own motion; a tap behind shows through
        // where the centre's motion uncovers it; two taps at one depth share their blur.
        float front = SoftDepthCompare(zy, zx);
        float back = SoftDepthCompare(zx, zy);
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
