// "ssaoBlur": the edge-preserving blur and composite of the ambient occlusion (entries VS,
// PSVertical, PSHorizontal, PSCombine, PSUpsampleCombine), run by the post-process manager for
// the SSAO operator.
// PSVertical/PSHorizontal read t0 the occlusion (region-sized rectangle of an 8-bit target) and
// t1 the G-buffer normal target; a 9-tap Gaussian skips taps whose normal turns away (dot < 0.8)
// or whose depth differs by more than a fifth, so occlusion does not leak across edges. The
// weights are binomial (sigma 2 texels), or with gBlurSigma > 0 a Gaussian of that sigma (the
// half-resolution blur's).
// PSCombine multiplies t0 the source by t1 the occlusion.
// PSUpsampleCombine multiplies t0 the source by the half-resolution occlusion t1, brought to full
// resolution guided by t2 the G-buffer normal target (region pair gNormalScale/gNormalOffset) and
// t3 the half normal-depth target: of the four half texels around the pixel, those on the pixel's
// own surface (its point near the texel's tangent plane, the normals alike) are blended
// bilinearly; when none is, the one nearest in depth is taken whole, so a silhouette takes the
// foreground's or the background's value and never a mix of the two.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"
#include "common/depth.hlsli"
#include "common/ssaoHalf.hlsli"

cbuffer SsaoBlurParameters : register(b0)
{
    float4   gFrustumCorner;
    float4   gOffsets[14];
    float4x4 gProj;
    float4x4 gView;
    float2   gScreenSize;
    float    gOcclusionFadeEnd;
    float    gOcclusionFadeStart;
    float    gOcclusionRadius;
    float    gSurfaceEpsilon;
    float    gOcclusionPower;
    float2   gRegionScale;
    float2   gRegionOffset;
    float2   gNormalScale;
    float2   gNormalOffset;
    float    gBlurSigma;
};

Texture2D gInput : register(t0);
Texture2D gSecond : register(t1);
Texture2D gNormalDepth : register(t2);
Texture2D gHalfDepth : register(t3);
SamplerState gInputSampler : register(s0);
SamplerState gSecondSampler : register(s1);
SamplerState gNormalSampler : register(s2);

static const float kWeights[5] = {0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162};

float TapWeight(int k)
{
    return gBlurSigma > 0.0 ? exp(-0.5 * k * k / (gBlurSigma * gBlurSigma)) : kWeights[abs(k)];
}

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 Blur(float2 regionUV, float2 axis)
{
    float w, h;
    gInput.GetDimensions(w, h);
    float2 texel = axis / float2(w, h);
    float2 uv = SourceUV(regionUV, gRegionScale, gRegionOffset);
    float4 centreND = gSecond.SampleLevel(gSecondSampler, uv, 0.0);
    float sum = gInput.SampleLevel(gInputSampler, uv, 0.0).r * TapWeight(0);
    float total = TapWeight(0);
    [unroll] for (int k = -4; k <= 4; ++k)
    {
        if (k == 0) continue;
        float2 at = uv + texel * k;
        float4 nd = gSecond.SampleLevel(gSecondSampler, at, 0.0);
        if (GBufferIsEmpty(nd) || dot(nd.xyz, centreND.xyz) < 0.8 ||
            abs(nd.w - centreND.w) > 0.2 * abs(centreND.w))
            continue;
        float wk = TapWeight(k);
        sum += gInput.SampleLevel(gInputSampler, at, 0.0).r * wk;
        total += wk;
    }
    return float4((sum / total).xxx, 1.0);
}

float4 PSVertical(PostPixelIn i) : SV_Target0
{
    return Blur(i.uv, float2(0.0, 1.0));
}

float4 PSHorizontal(PostPixelIn i) : SV_Target0
{
    return Blur(i.uv, float2(1.0, 0.0));
}

float4 PSCombine(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gInput.SampleLevel(gInputSampler, uv, 0.0);
    float access = gSecond.SampleLevel(gSecondSampler, uv, 0.0).r;
    return SafeColor(float4(source.rgb * access, source.a));
}

// How far, relative to the pixel's depth, the pixel's point may lie off a half texel's tangent
// plane and still count as its surface: the plane follows a floor seen at a grazing angle, where
// depths of neighbouring pixels differ far more than across many a silhouette.
static const float kSameSurface = 0.03;

float3 ViewRay(float2 regionUV)
{
    return float3(UVToNdc(regionUV) * gFrustumCorner.xy, gFrustumCorner.z);
}

float4 PSUpsampleCombine(PostPixelIn i) : SV_Target0
{
    float4 source = gInput.SampleLevel(gInputSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    float4 centre = gNormalDepth.SampleLevel(gNormalSampler, SourceUV(i.uv, gNormalScale, gNormalOffset), 0.0);
    if (GBufferIsEmpty(centre) || centre.w <= 0.0)
        return SafeColor(source);

    // Half texel k stands for pixels 2k and 2k + 1 of the region, its block centred on 2k + 1.
    float2 halfSize = ceil(gScreenSize * 0.5);
    float2 at = i.uv * gScreenSize * 0.5 - 0.5;
    float2 base = floor(at);
    float2 f = at - base;
    float3 n = ReadGBufferNormal(centre);
    float3 p = ViewRay(i.uv) * (centre.w / gFrustumCorner.z);
    float sum = 0.0, total = 0.0, nearestGap = 1e30, nearest = 1.0;
    [unroll] for (int k = 0; k < 4; ++k)
    {
        int2 corner = int2(k & 1, k >> 1);
        int3 texel = int3(clamp(base + float2(corner), 0.0, halfSize - 1.0), 0);
        float4 nd = gHalfDepth.Load(texel);
        if (GBufferIsEmpty(nd) || nd.w <= 0.0) continue;
        float occlusion = gSecond.Load(texel).r;
        if (abs(nd.w - centre.w) < nearestGap) { nearestGap = abs(nd.w - centre.w); nearest = occlusion; }
        float3 q = ViewRay((HalfTexelPixel(texel.xy, gScreenSize) + 0.5) / gScreenSize) * (nd.w / gFrustumCorner.z);
        float3 m = normalize(mul(float4(ReadGBufferNormal(nd), 0.0), gView).xyz + 1e-6);
        float gap = abs(dot(m, p - q)) / centre.w;
        float2 bilinear = lerp(1.0 - f, f, float2(corner));
        float facing = saturate(dot(ReadGBufferNormal(nd), n));
        float w = bilinear.x * bilinear.y * saturate(1.0 - gap / kSameSurface) * facing * facing;
        sum += occlusion * w;
        total += w;
    }
    float access = total > 1e-4 ? sum / total : nearest;
    return SafeColor(float4(source.rgb * access, source.a));
}
