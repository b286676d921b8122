// "sph//bitonicSort" (SPH), compute entries "sort" and "matrixTranspose": the shared bitonic sort
// on the fluid's (voxel, particle index) keys, ascending by voxel and then by index so the order
// is total and repeatable. 65,536 keys: 1,024-element blocks, merges through a 1,024 x 64 transpose.
#include "../common/bitonicSortConstants.hlsli"

#define SortElement uint2
bool SortInOrder(uint2 a, uint2 b)
{
    return a.x < b.x || (a.x == b.x && a.y <= b.y);
}
#include "../common/bitonicSort.hlsli"
