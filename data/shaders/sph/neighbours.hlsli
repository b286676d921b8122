// Walks the 27 voxels around a position; the body sees j (sorted index) and the offset d = p - pj.
// Expects gSorted, gStart and gEnd.
#define FOR_EACH_NEIGHBOUR(pos, BODY)                                                   \
    {                                                                                   \
        int3 centreCell = CellOf(pos);                                                  \
        for (int dz = -1; dz <= 1; ++dz)                                                \
        for (int dy = -1; dy <= 1; ++dy)                                                \
        for (int dx = -1; dx <= 1; ++dx)                                                \
        {                                                                               \
            int3 cell = centreCell + int3(dx, dy, dz);                                  \
            if (any(cell < 0) || any(cell >= int3(kGridSize)))                          \
                continue;                                                               \
            uint voxel = VoxelIndex(cell);                                              \
            uint last = min(gEnd[voxel], kFluidCount);                                  \
            for (uint j = gStart[voxel]; j < last; ++j)                                 \
            {                                                                           \
                float3 d = pos - gSorted[j].position.xyz;                               \
                BODY                                                                    \
            }                                                                           \
        }                                                                               \
    }
