// "particles//bitonicSort" (SmokeRender), compute entries "sort" and "matrixTranspose". Sorts the
// 32,768 particles by dot(position, gSortAxis) ascending (dead particles last) with the bitonic
// network in 1,024-element blocks; merges wider than a block go through a 1,024 x 32 transpose so
// every comparison stays inside one group's shared memory.
#include "../common/particle.hlsli"
#include "../common/bitonicSortConstants.hlsli"

float SortKey(Particle p)
{
    if (!ParticleAlive(p))
        return 3.0e38;
    float key = dot(p.positionLife.xyz, gSortAxis.xyz);
    return abs(key) < 1e30 ? key : 3.0e38;
}

#define SortElement Particle
bool SortInOrder(Particle a, Particle b)
{
    return SortKey(a) <= SortKey(b);
}
#include "../common/bitonicSort.hlsli"
