// "data\shaders\custom\kinect.hlsl": XEDDepth (entries VS, PS), drawn over its 640 x 480 target.
// Reads t0 the depth frame: one 16-bit unsigned normalised channel holding millimetres (image
// sampler). Parameters: gNear, gFar in metres.
// Writes grey: 1 at gNear falling to 0 at gFar; samples without a measurement (0) are black.
#include "common/imagepass.hlsli"

cbuffer KinectParameters : register(b0)
{
    float gFar;
    float gNear;
};

Texture2D gDepth : register(t0);
SamplerState gDepthSampler : register(s0);

ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }

float4 PS(ImagePixelIn i) : SV_Target0
{
    float raw = gDepth.SampleLevel(gDepthSampler, i.uv, 0.0).r;
    float metres = raw * 65.535;
    float span = max(gFar - gNear, 1e-4);
    float grey = raw > 0.0 ? saturate((gFar - metres) / span) : 0.0;
    return float4(grey, grey, grey, 1.0);
}
