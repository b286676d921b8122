// Shared pieces of the full-screen image passes: the vertex stage that covers the region with one
// triangle, and the mapping of a region UV into the source texture through gRegionScale and
// gRegionOffset (declared by each pass's constant buffer).
#ifndef QUOLM_POST_HLSLI
#define QUOLM_POST_HLSLI

struct PostPixelIn
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;   // 0..1 over the region, (0, 0) top-left
};

PostPixelIn PostVertex(uint id)
{
    PostPixelIn o;
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    o.position = float4(ndc, 0.0, 1.0);
    o.uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    return o;
}

float2 SourceUV(float2 regionUV, float2 regionScale, float2 regionOffset)
{
    return regionUV * regionScale + regionOffset;
}

// Keeps a written colour finite and non-negative, so no NaN spreads through later blurs.
float4 SafeColor(float4 c)
{
    return any(isnan(c)) ? float4(0.0, 0.0, 0.0, 0.0) : clamp(c, 0.0, 65000.0);
}
float3 SafeColor(float3 c)
{
    return any(isnan(c)) ? float3(0.0, 0.0, 0.0) : clamp(c, 0.0, 65000.0);
}

#endif
