#pragma once
// Triangle meshes for the production, written as Wavefront OBJ text (right-handed, +Y up,
// counter-clockwise front faces, v up the texture: the importer converts them to the engine's
// conventions like any other OBJ).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/Matrix4.h"

struct ObjMesh {
    struct Corner {
        uint32_t position = 0, uv = 0, normal = 0;
    };
    std::vector<Vector3> positions;
    std::vector<Vector3> normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<std::array<Corner, 3>> triangles;
};

// A (p, q) torus knot drawn as a tube: `segments` rings of `sides` vertices, smooth normals, u
// along the tube (whole repeats of the texture) and v around it. Fits in a unit sphere.
ObjMesh MakeTorusKnot(int p, int q, int segments, int sides, float tubeRadius);

// A closed, consistently wound lump: an icosphere subdivided `subdivisions` times with its radius
// disturbed by 3-D noise; smooth normals, spherical texture coordinates (split along the seam).
ObjMesh MakeRock(int subdivisions, uint32_t seed);

std::string ObjText(const ObjMesh& mesh, const std::string& comment);
