/*
 * Reads a mesh file through ImportMeshFileInChild and turns each part into a volume. Each volume
 * holds the part's node matrix, its unindexed triangles, its bounding box and the grid cell counts
 * derived from that box.
 */
#include "device/assets/BreakableMeshLoader.h"

#include <algorithm>
#include <cstring>

#include "device/assets/MeshImport.h"

void BreakableGridCells(const float boundsMin[3], const float boundsMax[3], uint32_t resolution, uint32_t cells[3]) {
    float extent[3];
    float longest = 0;
    for (int a = 0; a < 3; ++a) {
        extent[a] = std::max(boundsMax[a] - boundsMin[a], 0.0f);
        longest = std::max(longest, extent[a]);
    }
    // For example, extents 4, 2 and 1 with resolution 14 give shares 1, 0.5 and 0.25, so cells are
    // 14, 7 and 3 (3.5 truncated). A resolution of 0 counts as 1, and any axis with zero extent
    // gets 1 cell.
    const uint32_t along = std::max<uint32_t>(resolution, 1);
    for (int a = 0; a < 3; ++a) {
        const float share = longest > 0 ? extent[a] / longest : 0.0f;
        cells[a] = std::max<uint32_t>(static_cast<uint32_t>(along * share), 1);
    }
}

bool LoadBreakableMesh(const std::string& path, const BreakableMeshOptions& options,
                       std::vector<BreakableMeshVolume>& volumes, std::string& error) {
    volumes.clear();
    std::vector<ImportedMeshPart> parts;
    if (!ImportMeshFileInChild(path, false, kIdentityMatrix, parts, error)) return false;
    volumes.reserve(parts.size());
    for (ImportedMeshPart& part : parts) {
        BreakableMeshVolume volume;
        std::memcpy(volume.matrix, part.matrix, sizeof volume.matrix);
        for (const MeshVertex& vertex : part.vertices)
            for (int a = 0; a < 3; ++a) {
                // A part without vertices keeps its inverted starting bounds. Their clamped
                // extents are zero, so its grid is 1 by 1 by 1.
                volume.boundsMin[a] = std::min(volume.boundsMin[a], vertex.position[a]);
                volume.boundsMax[a] = std::max(volume.boundsMax[a], vertex.position[a]);
            }
        BreakableGridCells(volume.boundsMin, volume.boundsMax, options.resolution, volume.cells);
        volume.triangles = std::move(part.vertices);
        volumes.push_back(std::move(volume));
    }
    return true;
}
