// "ccTone": tone adjustments (entries VS, PS), loaded by the post-process manager for the CCTone
// operator. Reads t0 source, t1 mask. gExposure in stops; gContrast steepens the curve about mid
// grey (0.18) in log space; gHighlights and gShadows scale (in stops) the bright and dark ranges,
// gWhites and gBlacks the extremes; gMaskImageConnected. All zero is the identity.
#include "common/post.hlsli"
#include "common/grade.hlsli"

cbuffer CCToneParameters : register(b0)
{
    float  gExposure;
    float  gContrast;
    float  gHighlights;
    float  gShadows;
    float  gWhites;
    float  gBlacks;
    float2 gRegionScale;
    float2 gRegionOffset;
    float2 gScreenSize;
    float  gMaskImageConnected;
};

Texture2D gSource : register(t0);
Texture2D gMask : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gMaskSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gSource.SampleLevel(gSourceSampler, uv, 0.0);
    float3 c = max(source.rgb, 0.0) * exp2(gExposure);
    float l = Luminance(c);
    // Contrast: the luminance's distance from mid grey in stops is scaled; the colour follows.
    if (l > 1e-6)
    {
        float mapped = 0.18 * exp2(log2(l / 0.18) * max(1.0 + gContrast, 0.0));
        c *= mapped / l;
        l = mapped;
    }
    float t = saturate(l);
    float shadows = 1.0 - smoothstep(0.0, 0.5, t);
    float highlights = smoothstep(0.5, 1.0, t);
    float blacks = 1.0 - smoothstep(0.0, 0.15, t);
    float whites = smoothstep(0.85, 1.0, t);
    c *= exp2(gShadows * shadows + gHighlights * highlights + gBlacks * blacks + gWhites * whites);
    c = MaskBlend(source.rgb, c, gMask.SampleLevel(gMaskSampler, uv, 0.0), gMaskImageConnected);
    return SafeColor(float4(c, source.a));
}
