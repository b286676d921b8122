#pragma once
// Builds small meshes on the CPU (the primitive shapes, light volumes) and packs them into device
// buffers with 16-bit indices.
//
// Conventions shared by every shape here: centred at the origin, +Y up, a triangle's front face is
// the side its normal points to (the builder orders each triangle's indices so that this holds,
// which with the left-handed scene is clockwise seen from the front), texture coordinates in
// [0, 1] with v growing downwards.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/Matrix4.h"

class Adapter;
class LoadedMeshBuffers;

enum class MeshVertexFormat {
    Basic,        // position, normal, texture coordinate: 32 bytes (standard layout 2)
    WithTangent,  // position, normal, tangent, texture coordinate: 44 bytes (standard layout 1)
};

class MeshBuilder {
public:
    std::vector<std::array<float, 4>> positions;  // (x, y, z, 0)
    std::vector<std::array<float, 4>> normals;
    std::vector<std::array<float, 4>> tangents;
    std::vector<std::array<float, 2>> texCoords;
    std::vector<uint16_t> indices;  // three per triangle

    size_t VertexCount() const { return positions.size(); }
    uint16_t AddVertex(const Vector3& position, const Vector3& normal, const Vector3& tangent, float u, float v);
    // Appends the triangle, swapping two corners when needed so that its front face is the side
    // the vertices' normals point to. Degenerate triangles are kept as given.
    void AddTriangle(uint16_t a, uint16_t b, uint16_t c);
    // Corner c and edges a, b: vertices c, c + b, c + a + b, c + a with normal
    // normalise(b) x normalise(a), texture coordinates (0, 1), (0, 0), (1, 0), (1, 1), one tangent
    // from the face's positions and texture coordinates, two triangles.
    void AddQuad(const Vector3& c, const Vector3& a, const Vector3& b);

    // The interleaved vertex bytes of the format.
    std::vector<uint8_t> PackVertices(MeshVertexFormat format) const;
    // Device buffers (immutable vertex and 16-bit index buffer) with the Adapter's standard layout
    // for the format; topology is a MeshBuffers topology code (triangle list or point list). Null
    // when there is nothing to draw or more vertices than 16-bit indices reach.
    std::unique_ptr<LoadedMeshBuffers> Pack(Adapter& adapter, MeshVertexFormat format,
                                            uint32_t topology = 3) const;
};

// The primitive shapes, each appended to a builder.
// Box of edge length 1: six AddQuad faces, 24 vertices, 36 indices.
void BuildBox(MeshBuilder& builder);
// Cone of radius 0.5 and height 1 along Y with 32 segments: apex (0, 0.5, 0), base disc at
// y = -0.5 (closed). A unit spot-light volume is this cone turned so the apex is the light.
void BuildCone(MeshBuilder& builder);
// Square of side 1 in the XZ plane, normal +Y.
void BuildQuad(MeshBuilder& builder);
// Cylinder of radius 0.5 and height 1 along Y with 32 segments (angle step pi/16, texture step
// 1/32), with closed caps.
void BuildCylinder(MeshBuilder& builder);
// Sphere of radius 0.5: details rows of latitude (poles on the Y axis) by details columns of
// longitude, (details + 1)^2 vertices with the seam at +X. Inverted: normals point inwards and the
// inside is the front.
void BuildSphere(MeshBuilder& builder, int details, bool invert);
// Upper half sphere (y >= 0) of radius 0.5, open at the bottom: a 16 x 16 grid of 17 x 17 vertices
// with angle step pi/16 in both directions (polar axis X, so the half-turn sweep covers y >= 0).
void BuildDome(MeshBuilder& builder);
// Three-sided prism along Y: an equilateral triangle of circumradius 0.5 (sides 2 pi / 3 apart,
// first corner at +X), height 1, flat-shaded sides and closed caps.
void BuildPrism(MeshBuilder& builder);

struct MeshVertex;
// Device buffers for vertices in the 44-byte standard layout with 16-bit indices when they reach,
// else 32-bit; triangle list. Null when there is nothing to draw.
std::unique_ptr<LoadedMeshBuffers> PackMeshVertices(Adapter& adapter, const std::vector<MeshVertex>& vertices,
                                                    const std::vector<uint32_t>& indices);
