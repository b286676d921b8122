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

static const int kTaps = 8;
static const float kMaxRadius = 12.0;   // pixels at a circle of confusion of 1

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PSCalcCoCSize(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float3 c = SafeColor(gInput0.SampleLevel(gSampler0, uv, 0.0).rgb);
    float depth = gInput1.SampleLevel(gSampler1, uv, 0.0).r;
    float coc = clamp(depth * gCoCScale + gCoCBias, -1.0, 1.0);
    return float4(c, coc);
}

// A 1-D gather along dir (pixels per step scaled by the centre's or taps' radius).
float3 Gather(Texture2D tex, SamplerState s, float2 uv, float2 dir, float centreCoC)
{
    float w, h;
    tex.GetDimensions(w, h);
    float2 texel = 1.0 / float2(w, h);
    float centreRadius = abs(centreCoC) * kMaxRadius;
    float3 sum = 0.0;
    float total = 0.0;
    [unroll] for (int k = 0; k <= kTaps; ++k)
    {
        float d = (float(k) / kTaps) * kMaxRadius;
        float4 tap = tex.SampleLevel(s, uv + dir * texel * d, 0.0);
        float radius = abs(tap.a) * kMaxRadius;
        if (tap.a > centreCoC && centreCoC > -0.05) radius = min(radius, centreRadius);
        float wk = (k == 0) ? 1.0 : saturate(radius - d + 1.0);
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
    float3 up = Gather(gInput0, gSampler0, uv, kUp, coc);
    float3 downLeft = Gather(gInput0, gSampler0, uv, kDownLeft, coc);
    TwoTargets o;
    o.a = float4(up, coc);
    o.b = float4(up + downLeft, coc);
    return o;
}

float4 PSHexBlurPass1(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float coc = gInput0.SampleLevel(gSampler0, uv, 0.0).a;
    float3 r1 = Gather(gInput0, gSampler0, uv, kDownLeft, coc);
    float3 r23 = Gather(gInput1, gSampler1, uv, kDownRight, coc);
    return float4(SafeColor((r1 + r23) / 3.0), coc);
}

float4 PSCombine(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gInput0.SampleLevel(gSampler0, uv, 0.0);
    float4 blurred = gInput1.SampleLevel(gSampler1, uv, 0.0);
    float amount = saturate(abs(blurred.a) * kMaxRadius - 0.5);
    return SafeColor(float4(lerp(source.rgb, blurred.rgb, amount), source.a));
}
