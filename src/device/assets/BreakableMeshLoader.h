#pragma once
// The breaking operator's loader: a mesh file read like any other (same importer and flags, no
// cache), each mesh turned into unindexed triangles with the box and grid its volume is cut on.
// Filling the volume and cutting it into pieces is the operator's own work.
#include <cstdint>
#include <string>
#include <vector>

#include "device/assets/MeshVertex.h"

struct BreakableMeshOptions {
    uint32_t resolution = 14;  // grid cells along the longest axis of a mesh's box
    uint32_t technique = 0;    // the operator's "Technique" choice: 0 planes, 1 spheres
    float randomness = 0;      // the operator's "Randomness"
};

struct BreakableMeshVolume {
    float boundsMin[3] = {1.0e9f, 1.0e9f, 1.0e9f};
    float boundsMax[3] = {-1.0e9f, -1.0e9f, -1.0e9f};
    uint32_t cells[3] = {1, 1, 1};  // grid cells per axis
    float matrix[16];               // the mesh's node matrix, row-vector convention
    std::vector<MeshVertex> triangles;  // three vertices per triangle
};

// Cells per axis for a box: the resolution along the longest axis, proportionally fewer along the
// others (truncated, at least 1).
void BreakableGridCells(const float boundsMin[3], const float boundsMax[3], uint32_t resolution, uint32_t cells[3]);

// One volume per mesh of the file, in node-walk order; false with a reason when the file cannot be read.
bool LoadBreakableMesh(const std::string& path, const BreakableMeshOptions& options,
                       std::vector<BreakableMeshVolume>& volumes, std::string& error);
