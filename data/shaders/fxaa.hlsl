// "fxaa": fast approximate anti-aliasing (entries mainVS, mainPS), loaded by the post-process
// manager for the FXAA operator. Written after Lottes' FXAA 3.11 quality algorithm at the
// settings of its preset 12: luma edge detection against a local contrast threshold, a
// five-step search for both ends of the edge, a blend towards the nearer end, and the sub-pixel
// blend for features smaller than a pixel.
// Reads t0 source (linear, wrap); region pair. Writes the anti-aliased colour.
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
static const float kSearchSteps[5] = {1.0, 1.5, 2.0, 4.0, 12.0};

PostPixelIn mainVS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// Perceptual luma of an HDR colour (the pass may run before or after tone mapping).
float LumaAt(float2 uv)
{
    float3 c = gSource.SampleLevel(gSourceSampler, uv, 0.0).rgb;
    return sqrt(Luminance(saturate(c)));
}

float4 mainPS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float w, h;
    gSource.GetDimensions(w, h);
    float2 rcp = float2(1.0 / w, 1.0 / h);
    float4 centre = gSource.SampleLevel(gSourceSampler, uv, 0.0);

    float lumaM = sqrt(Luminance(saturate(centre.rgb)));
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

    // Sub-pixel aliasing: how much the centre differs from its 3 x 3 low-pass.
    float lowpass = (2.0 * (lumaN + lumaS + lumaW + lumaE) + lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
    float subpixA = saturate(abs(lowpass - lumaM) / range);
    float subpixB = (-2.0 * subpixA + 3.0) * subpixA * subpixA;
    float subpixBlend = subpixB * subpixB * kSubpix;

    // Edge orientation from second differences.
    float edgeHorz = abs(lumaNW + lumaNE - 2.0 * lumaN) + 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) +
                     abs(lumaSW + lumaSE - 2.0 * lumaS);
    float edgeVert = abs(lumaNW + lumaSW - 2.0 * lumaW) + 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) +
                     abs(lumaNE + lumaSE - 2.0 * lumaE);
    bool horzSpan = edgeHorz >= edgeVert;

    float lumaNeg = horzSpan ? lumaN : lumaW;
    float lumaPos = horzSpan ? lumaS : lumaE;
    float gradNeg = abs(lumaNeg - lumaM);
    float gradPos = abs(lumaPos - lumaM);
    float stepLength = horzSpan ? rcp.y : rcp.x;
    bool pairNeg = gradNeg >= gradPos;
    float lumaPair = pairNeg ? lumaNeg : lumaPos;
    if (pairNeg) stepLength = -stepLength;
    float gradientScaled = max(gradNeg, gradPos) * 0.25;
    float lumaLocalAverage = 0.5 * (lumaPair + lumaM);

    // Start half a pixel towards the steeper neighbour, on the edge itself.
    float2 edgeUV = uv;
    if (horzSpan) edgeUV.y += stepLength * 0.5;
    else edgeUV.x += stepLength * 0.5;
    float2 offset = horzSpan ? float2(rcp.x, 0.0) : float2(0.0, rcp.y);

    float2 uvNeg = edgeUV;
    float2 uvPos = edgeUV;
    float endNeg = 0.0, endPos = 0.0;
    bool doneNeg = false, donePos = false;
    [unroll] for (int s = 0; s < 5; ++s)
    {
        if (!doneNeg)
        {
            uvNeg -= offset * kSearchSteps[s];
            endNeg = LumaAt(uvNeg) - lumaLocalAverage;
            doneNeg = abs(endNeg) >= gradientScaled;
        }
        if (!donePos)
        {
            uvPos += offset * kSearchSteps[s];
            endPos = LumaAt(uvPos) - lumaLocalAverage;
            donePos = abs(endPos) >= gradientScaled;
        }
    }

    float distNeg = horzSpan ? (uv.x - uvNeg.x) : (uv.y - uvNeg.y);
    float distPos = horzSpan ? (uvPos.x - uv.x) : (uvPos.y - uv.y);
    bool negCloser = distNeg < distPos;
    float dist = min(distNeg, distPos);
    float spanLength = max(distNeg + distPos, 1e-6);
    // Blend only when the nearer end turns the other way than the centre does.
    bool centreBelow = (lumaM - lumaLocalAverage) < 0.0;
    bool goodSpan = ((negCloser ? endNeg : endPos) < 0.0) != centreBelow;
    float pixelOffset = goodSpan ? (0.5 - dist / spanLength) : 0.0;
    float finalOffset = max(pixelOffset, subpixBlend);

    float2 finalUV = uv;
    if (horzSpan) finalUV.y += finalOffset * stepLength;
    else finalUV.x += finalOffset * stepLength;
    return SafeColor(gSource.SampleLevel(gSourceSampler, finalUV, 0.0));
}
