// "fxaa": fast approximate anti-aliasing (entries mainVS, mainPS), loaded by the post-process
// manager for the FXAA operator. Lottes' FXAA 3.11 quality algorithm: pixels whose local luma
// contrast is below the threshold are left alone; elsewhere the edge is classed horizontal or
// vertical by second differences, paired with its steeper neighbour, followed along its length to
// both ends, and the pixel is resampled towards the neighbour by how near it lies to the end where
// the edge turns; a sub-pixel blend covers features smaller than a pixel.
// Reads t0 source (linear, wrap, clamped to the region here); region pair. Writes the anti-aliased colour.
#include "common/post.hlsli"
#include "common/color.hlsli"

cbuffer FxaaParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

static const float kEdgeThreshold = 0.166;
static const float kEdgeThresholdMin = 0.0833;
static const float kSubpix = 0.75;
// Step lengths of the end search in pixels: single pixels first, where most edges end, then
// growing, so gentle slopes (long steps of the staircase) are still found within budget.
static const int kSearchCount = 10;
static const float kSearchSteps[kSearchCount] = {1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 2.0, 4.0, 4.0, 8.0};

PostPixelIn mainVS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// Perceptual luma of an HDR colour (the pass may run before or after tone mapping).
float LumaOf(float3 c)
{
    return sqrt(Luminance(saturate(c)));
}

// The region's outermost texel centres: the source is sampled with wrap, and a neighbour across
// the frame's edge must be the edge texel itself, not the opposite side.
static float2 sInsideMin;
static float2 sInsideMax;

float4 Fetch(float2 uv)
{
    return gSource.SampleLevel(gSourceSampler, clamp(uv, sInsideMin, sInsideMax), 0.0);
}

float LumaAt(float2 uv)
{
    return LumaOf(Fetch(uv).rgb);
}

float4 mainPS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float w, h;
    gSource.GetDimensions(w, h);
    float2 rcp = float2(1.0 / w, 1.0 / h);
    float2 cornerA = SourceUV(float2(0.0, 0.0), gRegionScale, gRegionOffset);
    float2 cornerB = SourceUV(float2(1.0, 1.0), gRegionScale, gRegionOffset);
    sInsideMin = min(cornerA, cornerB) + 0.5 * rcp;
    sInsideMax = max(max(cornerA, cornerB) - 0.5 * rcp, sInsideMin);
    float4 centre = Fetch(uv);

    float lumaM = LumaOf(centre.rgb);
    float lumaN = LumaAt(uv + float2(0.0, -rcp.y));
    float lumaS = LumaAt(uv + float2(0.0, rcp.y));
    float lumaW = LumaAt(uv + float2(-rcp.x, 0.0));
    float lumaE = LumaAt(uv + float2(rcp.x, 0.0));
    float rangeMax = max(max(max(lumaN, lumaS), max(lumaW, lumaE)), lumaM);
    float rangeMin = min(min(min(lumaN, lumaS), min(lumaW, lumaE)), lumaM);
    float range = rangeMax - rangeMin;
    if (range < max(kEdgeThresholdMin, rangeMax * kEdgeThreshold))
        return centre;

    float lumaNW = LumaAt(uv + float2(-rcp.x, -rcp.y));
    float lumaNE = LumaAt(uv + float2(rcp.x, -rcp.y));
    float lumaSW = LumaAt(uv + float2(-rcp.x, rcp.y));
    float lumaSE = LumaAt(uv + float2(rcp.x, rcp.y));

    // Sub-pixel aliasing: how far the centre stands out of its 3 x 3 low-pass, relative to the
    // local contrast, through a smoothstep and squared so only real outliers blend strongly.
    float lowpass = (2.0 * (lumaN + lumaS + lumaW + lumaE) + lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
    float subpixA = saturate(abs(lowpass - lumaM) / range);
    float subpixB = (-2.0 * subpixA + 3.0) * subpixA * subpixA;
    float subpixBlend = subpixB * subpixB * kSubpix;

    // A horizontal edge changes luma from row to row: it shows in the vertical second
    // differences, weighted towards the centre column; a vertical edge is the transpose.
    float edgeHorz = 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) + abs(lumaNE + lumaSE - 2.0 * lumaE) +
                     abs(lumaNW + lumaSW - 2.0 * lumaW);
    float edgeVert = 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) + abs(lumaNW + lumaNE - 2.0 * lumaN) +
                     abs(lumaSW + lumaSE - 2.0 * lumaS);
    bool horzSpan = edgeHorz >= edgeVert;

    // The edge runs between the centre and whichever neighbour across it differs more.
    float lumaNeg = horzSpan ? lumaN : lumaW;
    float lumaPos = horzSpan ? lumaS : lumaE;
    float gradNeg = abs(lumaNeg - lumaM);
    float gradPos = abs(lumaPos - lumaM);
    bool pairNeg = gradNeg >= gradPos;
    float stepLength = horzSpan ? rcp.y : rcp.x;
    if (pairNeg) stepLength = -stepLength;
    float gradientScaled = max(gradNeg, gradPos) * 0.25;

    // Walk along the edge half a pixel towards the pair, where a filtered fetch averages both
    // sides. The edge ends where that average departs from its value at the start by more than a
    // quarter of the gradient. The start is fetched too, so both are the luma of a filtered
    // colour and compare alike whatever the curve of the luma.
    float2 edgeUV = uv;
    if (horzSpan) edgeUV.y += stepLength * 0.5;
    else edgeUV.x += stepLength * 0.5;
    float2 along = horzSpan ? float2(rcp.x, 0.0) : float2(0.0, rcp.y);
    float lumaLocalAverage = LumaAt(edgeUV);

    float2 uvNeg = edgeUV - along * kSearchSteps[0];
    float2 uvPos = edgeUV + along * kSearchSteps[0];
    float endNeg = LumaAt(uvNeg) - lumaLocalAverage;
    float endPos = LumaAt(uvPos) - lumaLocalAverage;
    bool doneNeg = abs(endNeg) >= gradientScaled;
    bool donePos = abs(endPos) >= gradientScaled;
    [unroll] for (int s = 1; s < kSearchCount; ++s)
    {
        if (doneNeg && donePos) break;
        if (!doneNeg)
        {
            uvNeg -= along * kSearchSteps[s];
            endNeg = LumaAt(uvNeg) - lumaLocalAverage;
            doneNeg = abs(endNeg) >= gradientScaled;
        }
        if (!donePos)
        {
            uvPos += along * kSearchSteps[s];
            endPos = LumaAt(uvPos) - lumaLocalAverage;
            donePos = abs(endPos) >= gradientScaled;
        }
    }

    float distNeg = horzSpan ? (uv.x - uvNeg.x) : (uv.y - uvNeg.y);
    float distPos = horzSpan ? (uvPos.x - uv.x) : (uvPos.y - uv.y);
    bool negCloser = distNeg < distPos;
    float dist = min(distNeg, distPos);
    float spanLength = max(distNeg + distPos, 1e-6);
    // Only the end where the edge steps across the centre's side moves this pixel: there the
    // luma past the end lies on the other side of the average than the centre's does.
    bool centreBelow = lumaM < lumaLocalAverage;
    bool goodSpan = ((negCloser ? endNeg : endPos) < 0.0) != centreBelow;
    float pixelOffset = goodSpan ? (0.5 - dist / spanLength) : 0.0;
    float finalOffset = max(pixelOffset, subpixBlend);

    float2 finalUV = uv;
    if (horzSpan) finalUV.y += finalOffset * stepLength;
    else finalUV.x += finalOffset * stepLength;
    return SafeColor(Fetch(finalUV));
}
