// "dof": depth of field with hexagonal bokeh (entries VS, PSDownsample, PSTileMax, PSHexBlurPass0,
// PSHexBlurPass1, PSCombine), loaded by the post-process manager for the DOF operator. After
// McIntosh, Riecke and DiPaola (2012): a hexagon is the union of three rhombi, each the product of
// two 1-D blurs along directions 120 degrees apart, so two passes (the first writing two targets)
// give the whole hexagon.
// The blur runs at half resolution, where a circle spans half the pixels and a quarter of the
// taps cover it; the sharp full-resolution image is blended back by each pixel's own circle.
// PSDownsample (half region): t0 source (linear clamp), t1 the depth target (point clamp, device
//   depth 0..1); signed circle of confusion = depth x gCoCScale + gCoCBias (negative near,
//   positive far) of each pixel of the 2x2, written as their colour weighted by the size of their
//   circles (so sharp pixels do not bleed into the blur) and premultiplied by BlurShare, + the
//   circle of largest size in alpha. The blur passes keep colour premultiplied until PSHexBlurPass1.
// PSTileMax (tile region): t0 the half target; the largest circle size within a blur's reach of
//   each 8x8 block.
// PSHexBlurPass0: t0 the half target, t1 the tiles; SV_Target0 = blur upwards, SV_Target1 = that
//   plus the blur down-left. PSHexBlurPass1: t0, t1 = those, t2 the tiles; writes the mean of the
//   three rhombi. Both pass the colour through where no circle near enough reaches half a
//   full-resolution pixel.
// PSCombine (full region): t0 source, t1 depth, t2 the hexagon blur; blends by the pixel's circle.
// A circle of confusion of 1 is 12 px at 720 rows, in proportion at other heights; the gathers
// take a tap at least every (half-resolution) pixel along each axis of the hexagon.
// Gathering only takes a tap whose own circle reaches the centre; a tap behind an in-focus centre
// is limited to the centre's circle, so sharp foreground edges keep no halo of the background,
// while blurred foreground spreads over what lies behind it.
#include "common/post.hlsli"

cbuffer DofParameters : register(b0)
{
    float  gCoCScale;
    float  gCoCBias;
    float2 gRegionScale;   // the source's region pair
    float2 gRegionOffset;
    float2 gHalfScale;     // the half region over the half targets' size
    float2 gFullSize;      // the region in full-resolution pixels
    float2 gHalfSize;      // the half region in texels
};

Texture2D gInput0 : register(t0);
Texture2D gInput1 : register(t1);
Texture2D gInput2 : register(t2);
SamplerState gSampler0 : register(s0);
SamplerState gSampler1 : register(s1);
SamplerState gSampler2 : register(s2);

static const float kMaxRadius720 = 12.0;  // pixels at a circle of confusion of 1, for 720 rows
static const int kTile = 8;                // half-resolution texels per tile side
// Along the vertical axis taps land on pixel centres a pixel apart. Along the slanted axes a
// thin line drawn on the pixel grid would alias (diagonal streaks inside the bokeh), so taps are
// closer and alternate half a full-resolution pixel to either side, widening the line they draw.
static const float kDiagonalSpacing = 0.5;
static const float kDiagonalSide = 0.25;

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// The largest circle in full-resolution pixels: it follows the frame height, so a production
// looks the same at every resolution.
float FullMaxRadius()
{
    return max(kMaxRadius720 * gFullSize.y / 720.0, 1.0);
}
float HalfMaxRadius()
{
    return max(FullMaxRadius() * 0.5, 0.5);
}

float CoC(float depth)
{
    return clamp(depth * gCoCScale + gCoCBias, -1.0, 1.0);
}

// The half targets hold colour premultiplied by this share of blur (none below a pixel), so a
// bilinear tap straddling a sharp pixel and a blurred one carries only the blurred one's colour.
float BlurShare(float coc)
{
    return max(saturate(abs(coc) * FullMaxRadius()), 1e-3);
}

float4 PSDownsample(PostPixelIn i) : SV_Target0
{
    const int2 corner = int2(i.position.xy) * 2;
    float3 sum = 0.0;
    float total = 0.0;
    float coc = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        float2 p = min(float2(corner + int2(k & 1, k >> 1)), gFullSize - 1.0) + 0.5;
        float2 uv = SourceUV(p / gFullSize, gRegionScale, gRegionOffset);
        float3 c = SafeColor(gInput0.SampleLevel(gSampler0, uv, 0.0).rgb);
        float pixelCoC = CoC(gInput1.SampleLevel(gSampler1, uv, 0.0).r);
        float w = abs(pixelCoC) + 1e-3;
        sum += c * w;
        total += w;
        if (abs(pixelCoC) > abs(coc)) coc = pixelCoC;
    }
    return float4(sum / total * BlurShare(coc), coc);
}

// The largest circle within a blur's reach of the tile: the gathers' radius and one texel more
// for the bilinear taps and the upsampling.
float4 PSTileMax(PostPixelIn i) : SV_Target0
{
    const int reach = int(ceil(HalfMaxRadius())) + 1;
    const int2 first = max(int2(i.position.xy) * kTile - reach, 0);
    const int2 last = min(int2(i.position.xy) * kTile + kTile - 1 + reach, int2(gHalfSize) - 1);
    float largest = 0.0;
    for (int y = first.y; y <= last.y; ++y)
        for (int x = first.x; x <= last.x; ++x)
            largest = max(largest, abs(gInput0.Load(int3(x, y, 0)).a));
    return float4(largest, 0.0, 0.0, 0.0);
}

// True when no circle within a blur's reach of this half texel reaches half a full-resolution
// pixel: nothing near it is blended in, so its blur is never used.
bool InFocusHere(Texture2D tiles, float2 texel)
{
    return tiles.Load(int3(int2(texel) / kTile, 0)).r * FullMaxRadius() < 0.5;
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
        total += wk * BlurShare(tap.a);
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
    float2 uv = i.uv * gHalfScale;
    float4 centre = gInput0.SampleLevel(gSampler0, uv, 0.0);
    TwoTargets o;
    if (InFocusHere(gInput1, i.position.xy))
    {
        o.a = centre;
        o.b = float4(centre.rgb * 2.0, centre.a);
        return o;
    }
    float maxRadius = HalfMaxRadius();
    float3 up = Gather(gInput0, gSampler0, uv, kUp, centre.a, maxRadius, 1.0, 0.0);
    float3 downLeft = Gather(gInput0, gSampler0, uv, kDownLeft, centre.a, maxRadius, kDiagonalSpacing, kDiagonalSide);
    const float share = BlurShare(centre.a);
    o.a = float4(up * share, centre.a);
    o.b = float4((up + downLeft) * share, centre.a);
    return o;
}

float4 PSHexBlurPass1(PostPixelIn i) : SV_Target0
{
    float2 uv = i.uv * gHalfScale;
    float4 centre = gInput0.SampleLevel(gSampler0, uv, 0.0);
    if (InFocusHere(gInput2, i.position.xy)) return float4(centre.rgb / BlurShare(centre.a), centre.a);
    float maxRadius = HalfMaxRadius();
    float3 r1 = Gather(gInput0, gSampler0, uv, kDownLeft, centre.a, maxRadius, kDiagonalSpacing, kDiagonalSide);
    float3 r23 = Gather(gInput1, gSampler1, uv, kDownRight, centre.a, maxRadius, kDiagonalSpacing, kDiagonalSide);
    return float4(SafeColor((r1 + r23) / 3.0), centre.a);
}

// The half-resolution blur at this pixel: the four nearest texels weighted bilinearly and by how
// close their circles are to the pixel's own, so a blurred pixel next to a sharp edge takes no
// colour of the other side.
float3 Upsample(float2 uv, float coc)
{
    float w, h;
    gInput2.GetDimensions(w, h);
    const float2 p = uv * float2(w, h) - 0.5;
    const float2 f = frac(p);
    const int2 base = int2(floor(p));
    const int2 last = int2(gHalfSize) - 1;
    const float sharpness = HalfMaxRadius();
    float3 sum = 0.0;
    float total = 0.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        int2 o = int2(k & 1, k >> 1);
        float4 t = gInput2.Load(int3(clamp(base + o, 0, last), 0));
        float bilinear = (o.x ? f.x : 1.0 - f.x) * (o.y ? f.y : 1.0 - f.y);
        float weight = bilinear * max(1.0 - abs(t.a - coc) * sharpness, 1e-3);
        sum += t.rgb * weight;
        total += weight;
    }
    return sum / max(total, 1e-6);
}

float4 PSCombine(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gInput0.SampleLevel(gSampler0, uv, 0.0);
    float coc = CoC(gInput1.SampleLevel(gSampler1, uv, 0.0).r);
    float amount = saturate(abs(coc) * FullMaxRadius() - 0.5);
    if (amount <= 0.0) return SafeColor(source);
    float3 blurred = Upsample(i.uv * gHalfScale, coc);
    return SafeColor(float4(lerp(source.rgb, blurred, amount), source.a));
}
