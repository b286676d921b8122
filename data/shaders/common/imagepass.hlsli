// The full-screen triangle every image pass draws, shared by the image operators' shaders.
// (0, 0) of uv is the top-left corner of the viewport (the region), (1, 1) its bottom-right;
// TargetUV maps it into the whole target with the region parameters.
#ifndef QUOLM_IMAGEPASS_HLSLI
#define QUOLM_IMAGEPASS_HLSLI

struct ImagePixelIn
{
    float4 position : SV_Position;
    float2 uv       : TEXCOORD0;
};

ImagePixelIn ImagePassVS(uint id)
{
    ImagePixelIn o;
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    o.position = float4(ndc, 0.0, 1.0);
    o.uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    return o;
}

// Region UV -> UV of a texture of the chain's size.
float2 TargetUV(float2 uv, float2 regionScale, float2 regionOffset)
{
    return uv * regionScale + regionOffset;
}

// Region UV -> region coordinates: (-1, -1) top-left, (1, 1) bottom-right.
float2 RegionPosition(float2 uv)
{
    return uv * 2.0 - 1.0;
}

#endif
