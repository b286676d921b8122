// Example animation for "Generator" (compute entry "main", groups of 256 threads, one point each):
// the cloud settles onto concentric rings in the XZ plane about the origin, each ring orbiting +Y
// at a Kepler-like angular speed (inner rings faster, r^-1.5) with a thickness and a slow vertical
// wave from each point's own direction and phase. Best with "Median" 0 and "Sigma" about 2.
// Record (u0, 32 bytes): position.xyz, scale | direction.xyz in [-1, 1), phase in [0, 1).
#include "common/generator.hlsli"

static const float kRingSpacing = 0.6;
static const float kRingWidth = 0.08;   // radial spread of a ring either side of its radius
static const float kThickness = 0.04;   // vertical spread
static const float kWave = 0.05;        // height of the vertical wave running round each ring
static const float kOrbitSpeed = 1.2;   // radians per second at radius 1
static const float kSettleRate = 1.2;   // per second

[numthreads(256, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    GeneratedPoint p = gPoints[id.x];
    float3 x = p.positionScale.xyz;
    float4 own = p.directionPhase;
    if (!all(abs(x) < 1e30) || !all(abs(own) < 1e30))
        return;
    float dt = gDeltaTime >= 0.0 && gDeltaTime <= 0.1 ? gDeltaTime : 0.0;
    float t = abs(gTime) < 1e6 ? gTime : 0.0;

    float r = length(x.xz);
    // A point on the axis starts out along its own direction.
    float angle = r > 1e-5 ? atan2(x.z, x.x) : own.x * 3.14159265;
    float ring = max(round(r / kRingSpacing), 1.0) * kRingSpacing;
    angle += kOrbitSpeed * pow(ring, -1.5) * dt;
    float targetR = ring + own.y * kRingWidth;
    float targetY = own.z * kThickness + kWave * sin(3.0 * angle + 6.2831853 * own.w + 0.7 * t);
    float settle = 1.0 - exp(-kSettleRate * dt);
    r = lerp(r, targetR, settle);
    float y = lerp(x.y, targetY, settle);
    float3 moved = float3(cos(angle) * r, y, sin(angle) * r);
    if (all(abs(moved) < 1e30))
        gPoints[id.x].positionScale.xyz = moved;
}
