// "feedback": video feedback (entries VS, PS), loaded by the post-process manager for the Feedback
// operator. Reads t0 the source and t1 the history (the previous frame's result, same size,
// linear clamp). Writes source x gCurrentFrameIntensity + history x gPreviousFrameInfluence, the
// history read through a UV displacement of a smooth animated noise (gNoiseStrength in per cent of
// the region, gNoiseFrequency cycles across it, gNoisePhase and gTime move it).
#include "common/post.hlsli"

cbuffer FeedbackParameters : register(b0)
{
    float  gPreviousFrameInfluence;
    float  gCurrentFrameIntensity;
    float  gTime;
    float  gNoiseStrength;
    float  gNoiseFrequency;
    float  gNoisePhase;
    float2 gRegionScale;
    float2 gRegionOffset;
};

Texture2D gSource : register(t0);
Texture2D gHistory : register(t1);
SamplerState gSourceSampler : register(s0);
SamplerState gHistorySampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float2 Displacement(float2 uv)
{
    float f = gNoiseFrequency * 6.28318531;
    float p = gNoisePhase + gTime;
    return float2(sin(uv.y * f + p) + sin((uv.x + uv.y) * f * 0.7 + 1.3 * p),
                  cos(uv.x * f - p) + sin((uv.x - uv.y) * f * 0.9 + 0.7 * p)) * 0.5;
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float2 uv = SourceUV(i.uv, gRegionScale, gRegionOffset);
    float4 source = gSource.SampleLevel(gSourceSampler, uv, 0.0);
    float2 historyUV = SourceUV(i.uv + Displacement(i.uv) * gNoiseStrength * 0.01, gRegionScale, gRegionOffset);
    float4 history = gHistory.SampleLevel(gHistorySampler, historyUV, 0.0);
    return SafeColor(source * gCurrentFrameIntensity + history * gPreviousFrameInfluence);
}
