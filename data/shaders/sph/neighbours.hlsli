// Walks the particles of the 27 voxels around a position. Voxels along x are consecutive and so
// are their ranges in the sorted order: each of the 9 (y, z) rows is one contiguous range. The body
// sees j (sorted index) and the offset d = p - pj. Expects gPositions (sorted positions), gStart
// and gEnd.
#define FOR_EACH_NEIGHBOUR(pos, BODY)                                                   \
    {                                                                                   \
        int3 centreCell = CellOf(pos);                                                  \
        int xFirst = max(centreCell.x - 1, 0);                                          \
        int xLast = min(centreCell.x + 1, int(kGridSize.x) - 1);                        \
        for (int dz = -1; dz <= 1; ++dz)                                                \
        for (int dy = -1; dy <= 1; ++dy)                                                \
        {                                                                               \
            int3 row = centreCell + int3(0, dy, dz);                                    \
            if (row.y < 0 || row.z < 0 || row.y >= int(kGridSize.y) || row.z >= int(kGridSize.z)) \
                continue;                                                               \
            uint first = gStart[VoxelIndex(int3(xFirst, row.y, row.z))];                \
            uint last = min(gEnd[VoxelIndex(int3(xLast, row.y, row.z))], kFluidCount); \
            for (uint j = first; j < last; ++j)                                         \
            {                                                                           \
                float3 d = pos - gPositions[j].xyz;                                     \
                BODY                                                                    \
            }                                                                           \
        }                                                                               \
    }
