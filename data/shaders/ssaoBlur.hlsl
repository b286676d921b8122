// "ssaoBlur": the edge-preserving blur and composite of the ambient occlusion (entries VS,
// PSVertical, PSHorizontal, PSCombine), run by the post-process manager for the SSAO operator.
// PSVertical/PSHorizontal read t0 the occlusion (region-sized rectangle of an 8-bit target) and
// t1 the G-buffer normal target; a 9-tap Gaussian skips taps whose normal turns away (dot < 0.8)
// or whose depth differs by more than a fifth, so occlusion does not leak across edges.
// PSCombine multiplies t0 the source by t1 the occlusion.
#include "common/post.hlsli"
#include "common/gbuffer.hlsli"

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
};

Texture2D gInput : register(t0);
Texture2D gSecond : register(t1);
SamplerState gInputSampler : register(s0);
SamplerState gSecondSampler : register(s1);

static const float kWeights[5] = {0.2270270, 0.1945946, 0.1216216, 0.0540540, 0.0162162};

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
    float sum = gInput.SampleLevel(gInputSampler, uv, 0.0).r * kWeights[0];
    float total = kWeights[0];
    [unroll] for (int k = -4; k <= 4; ++k)
    {
        if (k == 0) continue;
        float2 at = uv + texel * k;
        float4 nd = gSecond.SampleLevel(gSecondSampler, at, 0.0);
        if (GBufferIsEmpty(nd) || dot(nd.xyz, centreND.xyz) < 0.8 ||
            abs(nd.w - centreND.w) > 0.2 * abs(centreND.w))
            continue;
        float wk = kWeights[abs(k)];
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
