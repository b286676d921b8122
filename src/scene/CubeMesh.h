#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "device/MeshVertex.h"

class Adapter;
class LoadedMeshBuffers;

// The box of edge length 1 centred at the origin: six faces of four vertices, each face's normal
// pointing out, texture coordinates spanning the unit square per face, clockwise front faces.
struct CubeGeometry {
    std::vector<MeshVertex> vertices;  // 24
    std::vector<uint16_t> indices;     // 36
};
CubeGeometry BuildCubeGeometry();

// Appends the quad c, c + b, c + a + b, c + a with normal normalise(b) x normalise(a), texture
// coordinates (0, 1) at c and (0, 0) at c + b, and its tangent from the positions and texture
// coordinates.
void AddQuad(CubeGeometry& geometry, const float c[3], const float a[3], const float b[3]);

// The unit box as device buffers with 16-bit indices: with tangents in the 44-byte standard
// layout, else position, normal and texture coordinate (32 bytes).
std::unique_ptr<LoadedMeshBuffers> CreateCubeMesh(Adapter& adapter, bool withTangents);
