/*
 * Builds two meshes procedurally and turns any ObjMesh into OBJ text. MakeTorusKnot sweeps a
 * circle along a knot curve using frames carried without twist. MakeRock subdivides an
 * icosahedron, displaces it with noise, and derives area-weighted normals and per-corner spherical
 * UVs. Both fill the positions, normals and uvs arrays and then index them from triangles: the
 * knot uses one index for all three attributes, while the rock gives every triangle corner its own
 * UV entry. ObjText writes the arrays in OBJ order and adds 1 to every index.
 */
#include "MeshAssets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>

#include "TileNoise.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

Vector3 Rotated(const Vector3& v, const Vector3& axis, float angle) {
    // Rodrigues' formula about a unit axis.
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + Cross(axis, v) * s + axis * (Dot(axis, v) * (1.0f - c));
}

// A point on the (p, q) knot. Its squared length is (5 + 4 cos qt) / 9, at most 1, so the
// centreline stays inside the unit sphere.
Vector3 KnotPoint(int p, int q, float t) {
    const float r = 2.0f + std::cos(float(q) * t);
    return Vector3{r * std::cos(float(p) * t), r * std::sin(float(p) * t), -std::sin(float(q) * t)} * (1.0f / 3.0f);
}

}  // namespace

ObjMesh MakeTorusKnot(int p, int q, int segments, int sides, float tubeRadius) {
    ObjMesh mesh;
    // There are segments + 1 rings. The last ring repeats the first ring's position (i % segments)
    // but gets u = repeats, so the texture closes at the seam.
    std::vector<Vector3> centre(size_t(segments) + 1), tangent(size_t(segments) + 1), normal(size_t(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const float t = 2.0f * kPi * float(i % segments) / float(segments);
        const float dt = 2.0f * kPi / float(segments);
        centre[size_t(i)] = KnotPoint(p, q, t);
        // Central difference over one step on each side.
        tangent[size_t(i)] = Normalize(KnotPoint(p, q, t + dt) - KnotPoint(p, q, t - dt));
    }
    // Frames carried along the curve without twisting; what is left over after one loop is spread
    // evenly over the rings so that the last ring meets the first.
    normal[0] = Normalize(Cross(tangent[0], Vector3{0, 0, 1}));
    for (size_t i = 1; i <= size_t(segments); ++i) {
        const Vector3 n = normal[i - 1];
        // Removes the part of the previous normal along the new tangent. The frame then turns only
        // with the curve and does not spin about it.
        normal[i] = Normalize(n - tangent[i] * Dot(n, tangent[i]));
    }
    const Vector3 last = normal[size_t(segments)];
    // Signed angle about tangent[0] from the carried last normal to the first. Ring i is turned by
    // i/segments of it, so ring segments matches ring 0.
    const float mismatch = std::atan2(Dot(Cross(last, normal[0]), tangent[0]), Dot(last, normal[0]));
    float length = 0;
    for (size_t i = 0; i < size_t(segments); ++i) length += Length(centre[i + 1] - centre[i]);
    // A whole number of texture repeats, at least 1, each about twice as long as the tube's
    // circumference. Length 10 with radius 0.1 gives 10 / 0.628 / 2 ≈ 7.96, rounded to 8.
    const float repeats = std::max(1.0f, std::round(length / (2.0f * kPi * tubeRadius) / 2.0f));

    for (int i = 0; i <= segments; ++i) {
        const Vector3 t = tangent[size_t(i)];
        const Vector3 n = Rotated(normal[size_t(i)], t, mismatch * float(i) / float(segments));
        const Vector3 b = Cross(t, n);
        for (int j = 0; j <= sides; ++j) {
            // j % sides makes j = sides repeat the first vertex's position, while giving it v = 1.
            const float angle = 2.0f * kPi * float(j % sides) / float(sides);
            const Vector3 out = n * std::cos(angle) + b * std::sin(angle);
            mesh.positions.push_back(centre[size_t(i)] + out * tubeRadius);
            mesh.normals.push_back(out);
            mesh.uvs.push_back({repeats * float(i) / float(segments), float(j) / float(sides)});
        }
    }
    auto corner = [&](int i, int j) {
        // Rows hold sides + 1 vertices. The index is the same for position, normal and UV.
        const uint32_t index = uint32_t(i * (sides + 1) + j);
        return ObjMesh::Corner{index, index, index};
    };
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < sides; ++j) {
            // Around the tube, then along it: counter-clockwise seen from outside.
            mesh.triangles.push_back({corner(i, j), corner(i, j + 1), corner(i + 1, j + 1)});
            mesh.triangles.push_back({corner(i, j), corner(i + 1, j + 1), corner(i + 1, j)});
        }
    return mesh;
}

ObjMesh MakeRock(int subdivisions, uint32_t seed) {
    // Golden ratio. The twelve points are (±1, ±g, 0) and its cyclic permutations, normalised onto
    // the unit sphere.
    const float g = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<Vector3> points = {{-1, g, 0}, {1, g, 0},  {-1, -g, 0}, {1, -g, 0}, {0, -1, g},  {0, 1, g},
                                   {0, -1, -g}, {0, 1, -g}, {g, 0, -1},  {g, 0, 1},  {-g, 0, -1}, {-g, 0, 1}};
    for (Vector3& point : points) point = Normalize(point);
    std::vector<std::array<uint32_t, 3>> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                  {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                  {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                  {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    // Every face counter-clockwise seen from outside; subdivision keeps the orientation.
    for (auto& f : faces)
        if (Dot(Cross(points[f[1]] - points[f[0]], points[f[2]] - points[f[0]]), points[f[0]]) < 0) std::swap(f[1], f[2]);
    // Each pass splits every face into four, so n passes give 20 × 4ⁿ faces.
    for (int level = 0; level < subdivisions; ++level) {
        std::map<std::pair<uint32_t, uint32_t>, uint32_t> midpoints;
        // Midpoints are cached per unordered edge. Both faces sharing an edge then reuse one new
        // vertex, and the surface stays closed.
        auto midpoint = [&](uint32_t a, uint32_t b) {
            const auto key = std::minmax(a, b);
            auto found = midpoints.find(key);
            if (found != midpoints.end()) return found->second;
            // The midpoint is pushed back out onto the unit sphere.
            points.push_back(Normalize(points[a] + points[b]));
            return midpoints[key] = uint32_t(points.size() - 1);
        };
        std::vector<std::array<uint32_t, 3>> finer;
        for (const auto& f : faces) {
            const uint32_t ab = midpoint(f[0], f[1]), bc = midpoint(f[1], f[2]), ca = midpoint(f[2], f[0]);
            // The three corner triangles and the centre triangle all keep the parent's winding.
            finer.push_back({f[0], ab, ca});
            finer.push_back({f[1], bc, ab});
            finer.push_back({f[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        faces = std::move(finer);
    }

    ObjMesh mesh;
    const TileNoise noise(seed);
    for (const Vector3& d : points) {
        // Broad lumps, sharper detail, and a few flattened faces where the noise is high.
        const float lumps = noise.Fbm3(d.x * 1.3f + 7.1f, d.y * 1.3f, d.z * 1.3f, 2);
        const float detail = noise.Fbm3(d.x * 4.0f, d.y * 4.0f + 3.3f, d.z * 4.0f, 3);
        float radius = 1.0f + 0.28f * lumps + 0.06f * detail;
        // Caps the radius near 1.08, clipping high lumps into the flattened faces.
        radius = std::min(radius, 1.08f + 0.02f * detail);
        const Vector3 p = d * radius;
        // Squashes the shape after displacement. The normals below are computed from these scaled
        // positions.
        mesh.positions.push_back({p.x * 1.1f, p.y * 0.8f, p.z});
    }
    mesh.normals.assign(points.size(), Vector3{});
    for (const auto& f : faces) {
        // Area-weighted: the cross product's length is twice the face's area.
        const Vector3 n = Cross(mesh.positions[f[1]] - mesh.positions[f[0]], mesh.positions[f[2]] - mesh.positions[f[0]]);
        // Unnormalised face normals are summed, so larger faces weigh more in each vertex normal.
        for (uint32_t k : f) mesh.normals[k] += n;
    }
    for (Vector3& n : mesh.normals) n = Normalize(n);
    for (const auto& f : faces) {
        std::array<float, 3> u{}, v{};
        for (int k = 0; k < 3; ++k) {
            const Vector3& d = points[f[size_t(k)]];
            // u is longitude mapped to 0..1. v runs from 0 at the bottom pole (y = −1) to 1 at the
            // top.
            u[size_t(k)] = std::atan2(d.z, d.x) / (2.0f * kPi) + 0.5f;
            v[size_t(k)] = 1.0f - std::acos(std::clamp(d.y, -1.0f, 1.0f)) / kPi;
        }
        // A face across the seam takes the far side's u past 1; a pole takes its neighbours' u.
        const float high = *std::max_element(u.begin(), u.end());
        for (float& value : u)
            if (high - value > 0.5f) value += 1.0f;
        for (int k = 0; k < 3; ++k)
            if (std::abs(points[f[size_t(k)]].y) > 0.9999f) u[size_t(k)] = 0.5f * (u[size_t((k + 1) % 3)] + u[size_t((k + 2) % 3)]);
        std::array<ObjMesh::Corner, 3> triangle;
        for (int k = 0; k < 3; ++k) {
            mesh.uvs.push_back({u[size_t(k)], v[size_t(k)]});
            // Positions and normals share the vertex index. Each corner gets a fresh UV entry, so
            // seam and pole adjustments never clash between faces.
            triangle[size_t(k)] = {f[size_t(k)], uint32_t(mesh.uvs.size() - 1), f[size_t(k)]};
        }
        mesh.triangles.push_back(triangle);
    }
    return mesh;
}

std::string ObjText(const ObjMesh& mesh, const std::string& comment) {
    std::string text = "# " + comment + "\n";
    char line[160];
    for (const Vector3& p : mesh.positions) {
        // Writes vertices, then texture coordinates, then normals, then faces, as OBJ lists them.
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", double(p.x), double(p.y), double(p.z));
        text += line;
    }
    for (const auto& uv : mesh.uvs) {
        std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(uv[0]), double(uv[1]));
        text += line;
    }
    for (const Vector3& n : mesh.normals) {
        std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", double(n.x), double(n.y), double(n.z));
        text += line;
    }
    for (const auto& t : mesh.triangles) {
        // OBJ indices count from 1, in position/uv/normal order.
        std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", t[0].position + 1, t[0].uv + 1, t[0].normal + 1,
                      t[1].position + 1, t[1].uv + 1, t[1].normal + 1, t[2].position + 1, t[2].uv + 1, t[2].normal + 1);
        text += line;
    }
    return text;
}
