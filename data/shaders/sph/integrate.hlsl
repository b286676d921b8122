// "sph//integrate", compute entry "integrate": one fixed semi-implicit Euler step of each sorted
// particle, kept inside the box (the normal velocity at a wall is reflected at a third), written
// back in sorted order (t0 sorted particles, t1 acceleration; u0 particles). A non-finite
// particle restarts at its starting place instead of spreading NaN through its neighbours.
#include "sph.hlsli"

StructuredBuffer<FluidParticle> gSorted : register(t0);
StructuredBuffer<float4> gAcceleration : register(t1);
RWStructuredBuffer<FluidParticle> gParticles : register(u0);

[numthreads(1024, 1, 1)]
void integrate(uint3 id : SV_DispatchThreadID)
{
    FluidParticle p = gSorted[id.x];
    float3 a = gAcceleration[id.x].xyz;
    // Caps what a single bad neighbourhood can do in one step (500 g).
    float la = length(a);
    if (!(la < 1e30)) a = 0.0;
    else if (la > 5000.0) a *= 5000.0 / la;
    float3 v = p.velocity.xyz + a * kTimeStep;
    float3 x = p.position.xyz + v * kTimeStep;
    float margin = 0.25 * kSpacing;
    float3 lo = float3(margin, margin, margin);
    float3 hi = kBoxSize - margin;
    [unroll] for (int k = 0; k < 3; ++k)
    {
        if (x[k] < lo[k]) { x[k] = lo[k]; v[k] = abs(v[k]) * 0.3; }
        if (x[k] > hi[k]) { x[k] = hi[k]; v[k] = -abs(v[k]) * 0.3; }
    }
    p.position = float4(x, 1.0);
    p.velocity = float4(v, 0.0);
    if (!FluidFinite(p) || any(isnan(x)) || any(isnan(v)))
        p = InitialParticle(id.x);
    gParticles[id.x] = p;
}
