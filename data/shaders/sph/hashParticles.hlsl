// "sph//hashParticles", compute entry "main": the (voxel, particle index) key of each particle
// (reads u0, writes u1).
#include "sph.hlsli"

RWStructuredBuffer<FluidParticle> gParticles : register(u0);
RWStructuredBuffer<uint2> gKeys : register(u1);

[numthreads(1024, 1, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
    gKeys[id.x] = uint2(VoxelIndex(CellOf(gParticles[id.x].position.xyz)), id.x);
}
