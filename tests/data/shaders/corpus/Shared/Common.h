// Types shared between the application and the shaders.
#ifndef SHARED_COMMON_H
#define SHARED_COMMON_H

#ifdef __cplusplus
typedef DirectX::XMFLOAT4 float4;
typedef DirectX::XMFLOAT4X4 float4x4;
#define CBUFFER_ALIGN __declspec(align(16))
#else
#define CBUFFER_ALIGN
#endif

struct CBUFFER_ALIGN FrameConstants
{
    float4x4 viewProj;
    float4x4 invViewProj;
    float4 cameraPos;
    float4 screenSize;      // width, height, 1/width, 1/height
    unsigned int frameIndex;
    unsigned int lightCount;
    float time;
    float deltaTime;
};

static const float PI = 3.14159265;

float Luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

#endif
