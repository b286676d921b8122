// "sph//density", compute entry "density": poly6 density of each sorted particle (t0 sorted
// positions, t1 voxel start, t2 voxel end; u0 density).
#include "sph.hlsli"
#include "neighbours.hlsli"

Buffer<float4> gPositions : register(t0);
StructuredBuffer<uint> gStart : register(t1);
StructuredBuffer<uint> gEnd : register(t2);
RWBuffer<float> gDensity : register(u0);

[numthreads(1024, 1, 1)]
void density(uint3 id : SV_DispatchThreadID)
{
    float3 pos = gPositions[id.x].xyz;
    float sum = 0.0;
    FOR_EACH_NEIGHBOUR(pos, {
        float r2 = dot(d, d);
        if (r2 < kH * kH)
        {
            float w = kH * kH - r2;
            sum += w * w * w;
        }
    })
    gDensity[id.x] = max(sum * kPoly6 * kMass, 1e-3 * kRestDensity);
}
