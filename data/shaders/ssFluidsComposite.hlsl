// "ssFluidsComposite": the picture of the SSFluids operator (entries VS, PS). Reads t0 the image
// and t1 the dye grid (linear clamp, spanning the region); writes the image with the fluid-carried
// dye blended over it by gInfluence.
#include "common/post.hlsli"

cbuffer FluidCompositeParameters : register(b0)
{
    float2 gRegionScale;
    float2 gRegionOffset;
    float  gInfluence;
};

Texture2D gImage : register(t0);
Texture2D gDye : register(t1);
SamplerState gImageSampler : register(s0);
SamplerState gDyeSampler : register(s1);

PostPixelIn VS(uint id : SV_VertexID)
{
    return PostVertex(id);
}

float4 PS(PostPixelIn i) : SV_Target0
{
    float4 image = gImage.SampleLevel(gImageSampler, SourceUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    float4 dye = gDye.SampleLevel(gDyeSampler, i.uv, 0.0);
    return SafeColor(lerp(image, dye, saturate(gInfluence)));
}
