/*
 * Fills a MeshBuilder's parallel vertex arrays and its index list on the CPU, then turns them into
 * immutable device buffers. Shapes append vertices with AddVertex and triangles with AddTriangle,
 * which orients each triangle by its vertices' normals, or they call AddQuad for a flat
 * four-vertex face. Each new index is the builder's vertex count at that moment, so several shapes
 * can be appended one after another into one builder. Pack interleaves the arrays into 32- or
 * 44-byte vertices and uploads them with 16-bit indices. PackMeshVertices uploads ready-made
 * MeshVertex arrays and picks 16- or 32-bit indices by vertex count.
 */
#include "deferred/MeshBuilder.h"

#include <cmath>
#include <cstring>

#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/assets/MeshVertex.h"
#include "device/VertexLayout.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Vector3 ToVector(const std::array<float, 4>& v) { return {v[0], v[1], v[2]}; }
// The w component is stored as 0 and dropped again by PackVertices.
std::array<float, 4> ToArray(const Vector3& v) { return {v.x, v.y, v.z, 0.0f}; }

}  // namespace

uint16_t MeshBuilder::AddVertex(const Vector3& position, const Vector3& normal, const Vector3& tangent, float u,
                                float v) {
    // The new index is the vertex count before the push, truncated to 16 bits; Pack refuses
    // builders of more than 65536 vertices, so packed indices stay in range.
    const uint16_t index = static_cast<uint16_t>(positions.size());
    positions.push_back(ToArray(position));
    normals.push_back(ToArray(normal));
    tangents.push_back(ToArray(tangent));
    texCoords.push_back({u, v});
    return index;
}

void MeshBuilder::AddTriangle(uint16_t a, uint16_t b, uint16_t c) {
    const Vector3 pa = ToVector(positions[a]), pb = ToVector(positions[b]), pc = ToVector(positions[c]);
    // The sum of the three normals is the reference direction, so smooth corners with differing
    // normals still agree on a single side.
    const Vector3 n = ToVector(normals[a]) + ToVector(normals[b]) + ToVector(normals[c]);
    // (b - a) x (c - a) along the normal is the front in the left-handed scene.
    if (Dot(Cross(pb - pa, pc - pa), n) < 0.0f) std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

void MeshBuilder::AddQuad(const Vector3& c, const Vector3& a, const Vector3& b) {
    // For BuildQuad's a = +X and b = +Z this is +Z x +X = +Y.
    const Vector3 normal = Normalize(Cross(Normalize(b), Normalize(a)));
    const Vector3 p[4] = {c, c + b, c + a + b, c + a};
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    // T = ((P1 - P0) dv2 - (P2 - P0) dv1) / (du1 dv2 - du2 dv1).
    const float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
    const float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
    // With these coordinates du1 = 0, dv1 = -1, du2 = 1, dv2 = -1 and the divisor is 1, so T = (p2
    // - p0) - (p1 - p0) = p2 - p1 = a: the tangent is the normalised edge a, along which u grows.
    const Vector3 tangent = Normalize(((p[1] - p[0]) * dv2 - (p[2] - p[0]) * dv1) * (1.0f / (du1 * dv2 - du2 * dv1)));
    // Taken before the four AddVertex calls so the quad's indices are relative to its own
    // vertices; they bypass AddTriangle, so the order of the edges alone decides the front.
    const uint16_t first = static_cast<uint16_t>(positions.size());
    for (int i = 0; i < 4; ++i) AddVertex(p[i], normal, tangent, uv[i][0], uv[i][1]);
    // The face's own order (c, c + b, c + a + b) is front for normal b x a; kept as given.
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(first + i));
}

std::vector<uint8_t> MeshBuilder::PackVertices(MeshVertexFormat format) const {
    const bool tangent = format == MeshVertexFormat::WithTangent;
    // 8 floats make 32 bytes and 11 make 44, matching the strides in Pack and the format's layout.
    const size_t floats = tangent ? 11 : 8;
    std::vector<float> out;
    out.reserve(positions.size() * floats);
    for (size_t i = 0; i < positions.size(); ++i) {
        // Only x, y and z of each four-float position, normal and tangent are written.
        out.insert(out.end(), positions[i].begin(), positions[i].begin() + 3);
        out.insert(out.end(), normals[i].begin(), normals[i].begin() + 3);
        if (tangent) out.insert(out.end(), tangents[i].begin(), tangents[i].begin() + 3);
        out.insert(out.end(), texCoords[i].begin(), texCoords[i].end());
    }
    std::vector<uint8_t> bytes(out.size() * sizeof(float));
    // The copy is skipped for an empty builder, where out.data() may be null.
    if (!bytes.empty()) std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

std::unique_ptr<LoadedMeshBuffers> MeshBuilder::Pack(Adapter& adapter, MeshVertexFormat format,
                                                     uint32_t topology) const {
    // No vertices, or more than the 65536 that 16-bit indices can address, give null.
    if (positions.empty() || positions.size() > 65536) return nullptr;
    std::vector<uint16_t> list = indices;
    // A point list ignores the triangle indices and draws each vertex once: 5 vertices give
    // indices 0 to 4.
    if (topology == MeshBuffers::kPointList) {
        // Points: every vertex once.
        list.resize(positions.size());
        for (size_t i = 0; i < list.size(); ++i) list[i] = static_cast<uint16_t>(i);
    }
    // A triangle list without triangles gives null.
    if (list.empty()) return nullptr;
    const std::vector<uint8_t> bytes = PackVertices(format);
    // Must equal the bytes PackVertices writes per vertex.
    const uint32_t stride = format == MeshVertexFormat::WithTangent ? 44 : 32;
    ResourceDesc vertexDesc = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageImmutable, 0,
                                               static_cast<uint32_t>(positions.size()));
    vertexDesc.elementBits = stride * 8;
    auto vertices = std::make_unique<GpuResource>(&adapter, vertexDesc, bytes.data());
    ResourceDesc indexDesc = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0,
                                              static_cast<uint32_t>(list.size()));
    indexDesc.elementBits = 16;
    auto indexBuffer = std::make_unique<GpuResource>(&adapter, indexDesc, list.data());
    auto mesh = std::make_unique<LoadedMeshBuffers>(
        std::move(vertices), std::move(indexBuffer), 16,
        adapter.StandardLayout(format == MeshVertexFormat::WithTangent ? 1 : 2));
    MeshBuffers& buffers = mesh->Buffers();
    // Clears the four topology bits at kTopologyShift and writes topology there, so the code has
    // to fit in four bits.
    buffers.flags = (buffers.flags & ~(0xFu << MeshBuffers::kTopologyShift)) | (topology << MeshBuffers::kTopologyShift);
    return mesh;
}

void BuildBox(MeshBuilder& b) {
    const Vector3 lo{-0.5f, -0.5f, -0.5f}, hi{0.5f, 0.5f, 0.5f};
    const Vector3 ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
    // Each face's edges are ordered so that b x a points out: (lo, ex, ey) gives ey x ex = -Z on
    // the face at z = -0.5, and (hi, -ex, -ez) gives +Y on the face at y = 0.5. Three faces start
    // at the low corner and three at the high one.
    b.AddQuad(lo, ex, ey);
    b.AddQuad(lo, ez, ex);
    b.AddQuad(lo, ey, ez);
    b.AddQuad(hi, -ex, -ez);
    b.AddQuad(hi, -ey, -ex);
    b.AddQuad(hi, -ez, -ey);
}

namespace {

// A disc of radius 0.5 at height y facing up or down, one centre and a ring of segments + 1.
void AddDisc(MeshBuilder& b, float y, bool up, int segments) {
    const Vector3 normal{0, up ? 1.0f : -1.0f, 0};
    // The centre sits in the middle of texture space; a ring vertex at angle a maps to (0.5 + 0.5
    // cos a, 0.5 - 0.5 sin a).
    const uint16_t centre = b.AddVertex({0, y, 0}, normal, {1, 0, 0}, 0.5f, 0.5f);
    const uint16_t first = static_cast<uint16_t>(b.VertexCount());
    // The ring closes with a copy of its first vertex at angle 2 pi, so segments triangles use
    // segments + 1 ring vertices.
    for (int i = 0; i <= segments; ++i) {
        const float a = 2.0f * kPi * float(i) / float(segments);
        const float c = std::cos(a), s = std::sin(a);
        b.AddVertex({0.5f * c, y, 0.5f * s}, normal, {1, 0, 0}, 0.5f + 0.5f * c, 0.5f - 0.5f * s);
    }
    // AddTriangle flips each fan triangle as needed, so one loop serves both the upward and the
    // downward disc.
    for (int i = 0; i < segments; ++i)
        b.AddTriangle(centre, static_cast<uint16_t>(first + i), static_cast<uint16_t>(first + i + 1));
}

}  // namespace

void BuildCone(MeshBuilder& b) {
    constexpr int kSegments = 32;
    // Side normal of a cone of radius r and height h: (h cos, r, h sin), normalised.
    const uint16_t first = static_cast<uint16_t>(b.VertexCount());
    for (int i = 0; i <= kSegments; ++i) {
        const float a = 2.0f * kPi * float(i) / float(kSegments);
        const float c = std::cos(a), s = std::sin(a);
        // With r = 0.5 and h = 1 the formula gives (cos a, 0.5, sin a).
        const Vector3 normal = Normalize({c, 0.5f, s});
        const Vector3 tangent{-s, 0, c};
        const float u = float(i) / float(kSegments);
        // Vertices alternate per ring step: base at even offsets, apex at odd ones.
        b.AddVertex({0.5f * c, -0.5f, 0.5f * s}, normal, tangent, u, 1.0f);
        // One apex per segment so each keeps its own normal.
        b.AddVertex({0, 0.5f, 0}, normal, tangent, u, 0.0f);
    }
    for (int i = 0; i < kSegments; ++i) {
        const uint16_t base = static_cast<uint16_t>(first + 2 * i);
        // Base vertex i, base vertex i + 1 and apex i; the last step repeats the first position
        // with u = 1.
        b.AddTriangle(base, static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 1));
    }
    // Only the base is closed, since the apex is a single point.
    AddDisc(b, -0.5f, false, kSegments);
}

void BuildQuad(MeshBuilder& b) { b.AddQuad({-0.5f, 0, -0.5f}, {1, 0, 0}, {0, 0, 1}); }

void BuildCylinder(MeshBuilder& b) {
    constexpr int kSegments = 32;
    const uint16_t first = static_cast<uint16_t>(b.VertexCount());
    for (int i = 0; i <= kSegments; ++i) {
        // A step of pi / 16 over 32 segments is one full turn; the last pair repeats the first
        // position with u = 1.
        const float a = float(i) * kPi / 16.0f;
        const float c = std::cos(a), s = std::sin(a);
        const float u = float(i) / 32.0f;
        // Top vertices land at even offsets and bottom ones at odd offsets, all with radial
        // normals.
        b.AddVertex({0.5f * c, 0.5f, 0.5f * s}, {c, 0, s}, {-s, 0, c}, u, 0.0f);
        b.AddVertex({0.5f * c, -0.5f, 0.5f * s}, {c, 0, s}, {-s, 0, c}, u, 1.0f);
    }
    for (int i = 0; i < kSegments; ++i) {
        const uint16_t v = static_cast<uint16_t>(first + 2 * i);
        // Two triangles per side strip, (top i, bottom i, top i + 1) and (top i + 1, bottom i,
        // bottom i + 1), each turned outward by AddTriangle.
        b.AddTriangle(v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2));
        b.AddTriangle(static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 3));
    }
    AddDisc(b, 0.5f, true, kSegments);
    AddDisc(b, -0.5f, false, kSegments);
}

namespace {

// A (rows + 1) x (columns + 1) grid of vertices on a sphere of radius 0.5 given by point(i, j),
// the outward unit direction, with two triangles per cell.
template <typename Point>
void AddSphereGrid(MeshBuilder& b, int rows, int columns, bool invert, Point point) {
    const uint16_t first = static_cast<uint16_t>(b.VertexCount());
    for (int i = 0; i <= rows; ++i)
        for (int j = 0; j <= columns; ++j) {
            Vector3 tangent;
            const Vector3 n = point(i, j, tangent);
            // invert flips only the normal; AddTriangle then orders every triangle to face inward.
            // u follows columns, v follows rows.
            b.AddVertex(n * 0.5f, invert ? -n : n, tangent, float(j) / float(columns), float(i) / float(rows));
        }
    // Vertex (i, j) sits at first + i * (columns + 1) + j.
    const int stride = columns + 1;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            const uint16_t v00 = static_cast<uint16_t>(first + i * stride + j);
            const uint16_t v01 = static_cast<uint16_t>(v00 + 1);
            const uint16_t v10 = static_cast<uint16_t>(v00 + stride);
            const uint16_t v11 = static_cast<uint16_t>(v10 + 1);
            // Cells touching a pole have one zero-area triangle; it is left out.
            const Vector3 p00 = ToVector(b.positions[v00]), p01 = ToVector(b.positions[v01]);
            const Vector3 p10 = ToVector(b.positions[v10]), p11 = ToVector(b.positions[v11]);
            // The length threshold drops triangles whose corners coincide, as at a pole, where a
            // whole row of vertices shares one position.
            if (Length(Cross(p01 - p00, p11 - p00)) > 1e-9f) b.AddTriangle(v00, v01, v11);
            if (Length(Cross(p11 - p00, p10 - p00)) > 1e-9f) b.AddTriangle(v00, v11, v10);
        }
}

}  // namespace

void BuildSphere(MeshBuilder& b, int details, bool invert) {
    // Columns j = 0 and j = details both fall on the +X seam, once with u = 0 and once with u = 1;
    // the tangent points along growing phi.
    AddSphereGrid(b, details, details, invert, [&](int i, int j, Vector3& tangent) {
        const float theta = kPi * float(i) / float(details);        // from +Y down to -Y
        const float phi = 2.0f * kPi * float(j) / float(details);   // around Y from +X
        tangent = {-std::sin(phi), 0, std::cos(phi)};
        return Vector3{std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    });
}

void BuildDome(MeshBuilder& b) {
    AddSphereGrid(b, 16, 16, false, [](int i, int j, Vector3& tangent) {
        // phi stops at pi, so sin(phi) >= 0 keeps y >= 0; columns j = 0 and j = 16 trace the open
        // rim on y = 0, at z >= 0 and z <= 0.
        const float theta = kPi * float(i) / 16.0f;  // from +X to -X
        const float phi = kPi * float(j) / 16.0f;    // from +Z over +Y to -Z
        // The tangent is the direction in which the point moves as phi grows.
        tangent = {0, std::cos(phi), -std::sin(phi)};
        return Vector3{std::cos(theta), std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi)};
    });
}

void BuildPrism(MeshBuilder& b) {
    Vector3 corner[3];
    for (int k = 0; k < 3; ++k) {
        const float a = 2.0f * kPi * float(k) / 3.0f;
        // Corners at 0, 2 pi / 3 and 4 pi / 3 around Y on y = 0; low then drops the side quads to
        // y = -0.5.
        corner[k] = {0.5f * std::cos(a), 0, 0.5f * std::sin(a)};
    }
    const Vector3 up{0, 1, 0}, low{0, -0.5f, 0};
    for (int k = 0; k < 3; ++k) {
        // For k = 0, edge = corner 1 - corner 0, about (-0.75, 0, 0.43); edge x up is about
        // (-0.43, 0, -0.75), and its dot with corner 0 is about -0.22, so that side is built from
        // corner 1 along -edge.
        const Vector3 edge = corner[(k + 1) % 3] - corner[k];
        // AddQuad's normal is b x a: with a = up and b = the side edge it is edge x up, which
        // points out for a counter-clockwise (seen from above) walk; otherwise walk the edge back.
        if (Dot(Cross(edge, up), corner[k]) > 0.0f)
            b.AddQuad(corner[k] + low, up, edge);
        else
            b.AddQuad(corner[(k + 1) % 3] + low, up, -edge);
    }
    for (int cap = 0; cap < 2; ++cap) {
        const float y = cap ? 0.5f : -0.5f;
        const Vector3 normal{0, cap ? 1.0f : -1.0f, 0};
        // Caps get their own flat-normal vertices, separate from the side quads; x and z map into
        // [0, 1], with v flipped.
        uint16_t v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = b.AddVertex(corner[k] + Vector3{0, y, 0}, normal, {1, 0, 0}, 0.5f + corner[k].x,
                               0.5f - corner[k].z);
        // AddTriangle orients each cap by its normal, so one corner order serves both top and
        // bottom.
        b.AddTriangle(v[0], v[1], v[2]);
    }
}

std::unique_ptr<LoadedMeshBuffers> PackMeshVertices(Adapter& adapter, const std::vector<MeshVertex>& vertices,
                                                    const std::vector<uint32_t>& indices) {
    // An empty vertex or index array gives null.
    if (vertices.empty() || indices.empty()) return nullptr;
    // Unlike the buffers from Pack, this vertex buffer can also be bound as a shader resource.
    ResourceDesc vertexDesc = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kShaderResource |
                                                   ResourceDesc::kUsageImmutable,
                                               0, static_cast<uint32_t>(vertices.size()));
    vertexDesc.elementBits = sizeof(MeshVertex) * 8;
    auto vertexBuffer = std::make_unique<GpuResource>(&adapter, vertexDesc, vertices.data());
    // Up to 65536 vertices every in-range index fits 16 bits, so the list is copied narrowed;
    // above that the 32-bit list is uploaded as given.
    const bool small = vertices.size() <= 65536;
    std::vector<uint16_t> narrow;
    if (small) narrow.assign(indices.begin(), indices.end());
    ResourceDesc indexDesc = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0,
                                              static_cast<uint32_t>(indices.size()));
    indexDesc.elementBits = small ? 16 : 32;
    auto indexBuffer = std::make_unique<GpuResource>(&adapter, indexDesc,
                                                     small ? static_cast<const void*>(narrow.data()) : indices.data());
    return std::make_unique<LoadedMeshBuffers>(std::move(vertexBuffer), std::move(indexBuffer), small ? 16 : 32,
                                               adapter.StandardLayout(1));
}
