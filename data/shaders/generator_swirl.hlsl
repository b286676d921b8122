// Example animation for "Generator" (compute entry "main", groups of 256 threads, one point each):
// the points drift along a slowly changing curl-noise field (the curl of gradient noise, Bridson
// et al. 2007: divergence-free, so the cloud swirls without clumping or thinning out), each with a
// little drift of its own, and are drawn back softly once they stray beyond kRadius of the origin.
// Best with "Median" 0; place the cloud with a Transform.
// Record (u0, 32 bytes): position.xyz, scale | direction.xyz in [-1, 1), phase in [0, 1).
#include "common/noise.hlsli"

#include "common/generator.hlsli"

static const float kFrequency = 0.35;  // swirls about three units across
static const float kSpeed = 1.5;       // units per second
static const float kOwnDrift = 0.2;
static const float kRadius = 3.0;
static const float kPullBack = 1.0;    // per second, per unit beyond kRadius

[numthreads(256, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    GeneratedPoint p = gPoints[id.x];
    float3 x = p.positionScale.xyz;
    if (!all(abs(x) < 1e30) || !all(abs(p.directionPhase) < 1e30))
        return;
    float dt = gDeltaTime >= 0.0 && gDeltaTime <= 0.1 ? gDeltaTime : 0.0;
    float t = abs(gTime) < 1e6 ? gTime : 0.0;
    // The field itself moves slowly, so the swirls change shape over time.
    float3 q = x * kFrequency + float3(0.13, 0.07, -0.05) * t;
    float3 v = CurlNoise(q) * kSpeed + p.directionPhase.xyz * kOwnDrift;
    float r = length(x);
    v -= x / max(r, 1e-6) * max(r - kRadius, 0.0) * kPullBack;
    x += v * dt;
    if (all(abs(x) < 1e30))
        gPoints[id.x].positionScale.xyz = x;
}
