// "grain": animated film grain (entries VS, PS), loaded by the post-process manager for the Grain
// operator. Reads t0 source. Per pixel and frame a hash noise in [-1, 1] (new every gTime) scales
// the colour by 1 + noise x gStrength / 100, so the grain follows the brightness as film grain
// does; gContrast (0..1) blends in an S-curve of strength gContrastStr. gFadeIn is unused.
// Zero strength and zero contrast leave the image unchanged.
#include "common/post.hlsli"

cbuffer GrainParameters : register(b0)
{
    float  gStrength;
    float  gFadeIn;
    float  gTime;
    float  gContrast;
    float  gContrastStr;
    float2 gRegionScale;
    float2 gRegionOffset;
    float2 gScreenSize;
};

Texture2D gSource : register(t0);
SamplerState gSourceSampler : register(s0);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

// Integer hash (a variant of the PCG output permutation) of the pixel and the frame.
float Hash(uint2 p, uint frame)
{
    uint v = p.x * 1973u + p.y * 9277u + frame * 26699u;
    v = v * 747796405u + 2891336453u;
    uint w = ((v >> ((v >> 28u) + 4u)) ^ v) * 277803737u;
    w = (w >> 22u) ^ w;
    return float(w) * (1.0 / 4294967295.0);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float4 source = gSource.SampleLevel(gSourceSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    uint frame = uint(max(gTime, 0.0) * 60.0);
    float noise = Hash(uint2(i.position.xy), frame) * 2.0 - 1.0;
    float3 c = max(source.rgb, 0.0) * max(1.0 + noise * gStrength * 0.01, 0.0);
    if (gContrast > 0.0)
    {
        float3 t = saturate(c);
        float3 s = t * t * (3.0 - 2.0 * t);
        c = lerp(c, lerp(c, s, saturate(gContrastStr)), saturate(gContrast));
    }
    return SafeColor(float4(c, source.a));
}
