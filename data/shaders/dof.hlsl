// "dof": depth of field with hexagonal bokeh (entries VS, PSCalcCoCSize, PSHexBlurPass0,
// PSHexBlurPass1, PSCombine), loaded by the post-process manager for the DOF operator. After
// McIntosh, Riecke and DiPaola (2012): a hexagon is the union of three rhombi, each the product of
// two 1-D blurs along directions 120 degrees apart, so two passes (the first writing two targets)
// give the whole hexagon.
// PSCalcCoCSize: t0 source (linear clamp), t1 the depth target (point clamp, device depth 0..1);
//   signed circle of confusion = depth x gCoCScale + gCoCBias (negative near, positive far),
//   written as colour + CoC in alpha.
// PSHexBlurPass0: t0 the CoC target; SV_Target0 = blur upwards, SV_Target1 = that plus the blur
//   down-left. PSHexBlurPass1: t0, t1 = those; writes the mean of the three rhombi.
// PSCombine: t0 source, t1 the hexagon blur; blends by the size of the circle.
// A circle of confusion of 1 is 12 px at 720 rows, in proportion at other heights; the gathers
// take a tap at least every pixel along each axis of the hexagon.
// Gathering only takes a tap whose own circle reaches the centre; a tap behind an in-focus centre
// is limited to the centre's circle, so sharp foreground edges keep no halo of the background,
// while blurred foreground spreads over what lies behind it.
#include "common/post.hlsli"

cbuffer DofParameters : register(b0)
{
    float  gCoCScale;
    float  gCoCBias;
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gInput0 : register(t0);
Texture2D gInput1 : register(t1);
SamplerState gSampler0 : register(s0);
SamplerState gSampler1 : register(s1);

static const float kMaxRadius720 = 12.0;  // pixels at a circle of confusion of 1, for 720 rows
// Along the vertical axis taps land on pixel centres a pixel apart. Along the slanted axes a
// thin line drawn on the pixel grid would alias (diagonal streaks inside the bokeh), so taps are
// closer and alternate half a pixel to either side, widening the line they draw.
static const float kDiagonalSpacing = 0.5;
static const float kDiagonalSide = 0.5;

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// The largest circle in pixels of this region: it follows the frame height, so a production
// looks the same at every resolution.
float MaxRadius(Texture2D regionTexture)
{
    float w, h;
    regionTexture.GetDimensions(w, h);
    return max(kMaxRadius720 * gRegionScale.y * h / 720.0, 1.0);
}

float4 PSCalcCoCSize(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float3 c = SafeColor(gInput0.SampleLevel(gSampler0, uv, 0.0).rgb);
    float depth = gInput1.SampleLevel(gSampler1, uv, 0.0).r;
    float coc = clamp(depth * gCoCScale + gCoCBias, -1.0, 1.0);
    return float4(c, coc);
}

// A 1-D gather along dir over the largest circle, taps `spacing` pixels apart (at most one, so a
// bright point spreads into a filled line rather than a row of dots), alternating `side` pixels
// across the direction.
float3 Gather(Texture2D tex, SamplerState s, float2 uv, float2 dir, float centreCoC, float maxRadius, float spacing,
              float side)
{
    float w, h;
    tex.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    int taps = max(int(ceil(maxRadius / spacing)), 1);
    float step = maxRadius / taps;
    float centreRadius = abs(centreCoC) * maxRadius;
    float3 sum = 0.0;
    float total = 0.0;
    [loop] for (int k = 0; k <= taps; ++k)
    {
        float d = k * step;
        float across = (k & 1) ? side : -side;
        float4 tap = tex.SampleLevel(s, uv + (dir * d + float2(-dir.y, dir.x) * across) * texel, 0.0);
        float radius = abs(tap.a) * maxRadius;
        if (tap.a > centreCoC && centreCoC > -0.05) radius = min(radius, centreRadius);
        // The first tap lies on the edge this rhombus shares with the next one: half weight
        // each, so the edge is not counted twice.
        float wk = (k == 0) ? 0.5 : saturate(radius - d + 1.0);
        sum += tap.rgb * wk;
        total += wk;
    }
    return sum / max(total, 1e-4);
}

static const float2 kUp = float2(0.0, -1.0);
static const float2 kDownLeft = float2(-0.866025, 0.5);
static const float2 kDownRight = float2(0.866025, 0.5);

struct TwoTargets
{
    float4 a : SV_Target0;
    float4 b : SV_Target1;
};

TwoTargets PSHexBlurPass0(PostPixelIn i)
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float coc = gInput0.SampleLevel(gSampler0, uv, 0.0).a;
    float maxRadius = MaxRadius(gInput0);
    float3 up = Gather(gInput0, gSampler0, uv, kUp, coc, maxRadius, 1.0, 0.0);
    float3 downLeft = Gather(gInput0, gSampler0, uv, kDownLeft, coc, maxRadius, kDiagonalSpacing, kDiagonalSide);
    TwoTargets o;
    o.a = float4(up, coc);
    o.b = float4(up + downLeft, coc);
    return o;
}

float4 PSHexBlurPass1(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float coc = gInput0.SampleLevel(gSampler0, uv, 0.0).a;
    float maxRadius = MaxRadius(gInput0);
    float3 r1 = Gather(gInput0, gSampler0, uv, kDownLeft, coc, maxRadius, kDiagonalSpacing, kDiagonalSide);
    float3 r23 = Gather(gInput1, gSampler1, uv, kDownRight, coc, maxRadius, kDiagonalSpacing, kDiagonalSide);
    return float4(SafeColor((r1 + r23) / 3.0), coc);
}

float4 PSCombine(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gInput0.SampleLevel(gSampler0, uv, 0.0);
    float4 blurred = gInput1.SampleLevel(gSampler1, uv, 0.0);
    float amount = saturate(abs(blurred.a) * MaxRadius(gInput0) - 0.5);
    return SafeColor(float4(lerp(source.rgb, blurred.rgb, amount), source.a));
}
