// "sph//acceleration", compute entry "acceleration": pressure (spiky gradient, symmetrised) and
// viscosity (its Laplacian) accelerations plus gravity (t0 sorted positions, t1 voxel start,
// t2 voxel end, t3 density, t4 sorted velocities; u0 acceleration). Pressure
// is clamped at zero: tension at the free surface would clump particles.
#include "sph.hlsli"
#include "neighbours.hlsli"

Buffer<float4> gPositions : register(t0);
StructuredBuffer<uint> gStart : register(t1);
StructuredBuffer<uint> gEnd : register(t2);
Buffer<float> gDensity : register(t3);
Buffer<float4> gVelocities : register(t4);
RWStructuredBuffer<float4> gAcceleration : register(u0);

float Pressure(float rho)
{
    float ratio = rho / kRestDensity;
    float r2 = ratio * ratio;
    return max(kStiffness * (r2 * r2 * r2 * ratio - 1.0), 0.0);
}

[numthreads(1024, 1, 1)]
void acceleration(uint3 id : SV_DispatchThreadID)
{
    float3 pos = gPositions[id.x].xyz;
    float3 vel = gVelocities[id.x].xyz;
    float rhoI = gDensity[id.x];
    float pI = Pressure(rhoI);
    float3 pressure = 0.0;
    float3 viscosity = 0.0;
    FOR_EACH_NEIGHBOUR(pos, {
        float r2 = dot(d, d);
        if (j != id.x && r2 < kH * kH)
        {
            float r = sqrt(r2);
            float rhoJ = gDensity[j];
            float q = kH - r;
            // Coincident particles push apart along a fixed direction rather than not at all.
            float3 dir = r > 1e-6 ? d / r : float3(0.0, 1.0, 0.0);
            pressure -= kMass * (pI + Pressure(rhoJ)) / (2.0 * rhoJ) * kSpikyGrad * q * q * dir;
            viscosity += kMass * (gVelocities[j].xyz - vel) / rhoJ * kViscLaplacian * q;
        }
    })
    float3 a = (pressure + kViscosity * viscosity) / rhoI + kGravity;
    gAcceleration[id.x] = float4(a, 0.0);
}
