// The interface a "Generator" animation shader works against: its parameters and the point record
// (u0, 32 bytes): position.xyz, scale | direction.xyz in [-1, 1), phase in [0, 1).
#ifndef GENERATOR_HLSLI
#define GENERATOR_HLSLI

cbuffer GeneratorParameters : register(b0)
{
    float gDeltaTime;  // seconds since the last frame, 0 to 0.1
    float gTime;
};

struct GeneratedPoint
{
    float4 positionScale;
    float4 directionPhase;
};

RWStructuredBuffer<GeneratedPoint> gPoints : register(u0);

#endif
