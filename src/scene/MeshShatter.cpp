/*
 * Splits a triangle mesh into pieces over a regular grid spanning its bounds. AssignPieces groups
 * cells into pieces, either as jittered brick blocks or as nearest-seed regions. ShatterVolume
 * then sends each surface triangle whole to one piece, or clips it per cell. It also builds cap
 * faces on inner grid planes wherever neighbouring cells belong to different pieces, with one copy
 * facing into each piece. EnclosedVolume measures the volume a triangle list bounds. The random
 * generator always starts from seed 0, so the same input gives the same pieces.
 */
#include "scene/MeshShatter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "base/Matrix4.h"

namespace {

Vector3 P(const MeshVertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Blends the first 11 floats starting at position as one array, so every attribute stored in that
// span is interpolated together.
MeshVertex Lerp(const MeshVertex& a, const MeshVertex& b, float t) {
    MeshVertex r;
    const float* pa = &a.position[0];
    const float* pb = &b.position[0];
    float* pr = &r.position[0];
    for (int i = 0; i < 11; ++i) pr[i] = pa[i] + (pb[i] - pa[i]) * t;
    return r;
}

// Keeps the part of a convex polygon where sign * (position[axis] - c) >= 0.
void ClipPolygon(std::vector<MeshVertex>& polygon, int axis, float c, float sign, std::vector<MeshVertex>& scratch) {
    scratch.clear();
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const MeshVertex& a = polygon[i];
        const MeshVertex& b = polygon[(i + 1) % n];
        // Signed distances to the plane, positive on the kept side.
        const float da = sign * (a.position[axis] - c), db = sign * (b.position[axis] - c);
        if (da >= 0) scratch.push_back(a);
        // Keeps a when it is inside, and adds the crossing point when the edge from a to b changes
        // side. t = da / (da - db), so da = 1 and db = -3 give t = 0.25.
        if ((da >= 0) != (db >= 0)) scratch.push_back(Lerp(a, b, da / (da - db)));
    }
    // The result moves into polygon, and scratch keeps the old storage for the next call.
    polygon.swap(scratch);
}

// Appends a convex polygon as a fan, each triangle ordered to face along normal.
void EmitFan(const std::vector<MeshVertex>& polygon, const Vector3& normal, std::vector<MeshVertex>& out) {
    for (size_t k = 1; k + 1 < polygon.size(); ++k) {
        const MeshVertex& a = polygon[0];
        const MeshVertex& b = polygon[k];
        const MeshVertex& c = polygon[k + 1];
        const Vector3 face = Cross(P(b) - P(a), P(c) - P(a));
        // Degenerate triangles, such as those from collinear clipped points, are dropped.
        if (Length(face) < 1e-12f) continue;
        out.push_back(a);
        // Winding is chosen per triangle from its geometric normal, so the corner order of the
        // input polygon does not matter.
        if (Dot(face, normal) >= 0) {
            out.push_back(b);
            out.push_back(c);
        } else {
            out.push_back(c);
            out.push_back(b);
        }
    }
}

// Cells are stored with x varying fastest, then y, then z.
struct Grid {
    float origin[3];
    float size[3];
    int cells[3];
    // With cells {4, 3, 2}, Index(1, 2, 1) = (1 * 3 + 2) * 4 + 1 = 21.
    int Index(int x, int y, int z) const { return (z * cells[1] + y) * cells[0] + x; }
    int CellOf(float p, int axis) const {
        // A flat axis has size 0 and a single cell, so every coordinate maps to cell 0.
        if (size[axis] <= 0) return 0;
        // Clamped so points on or past the max bound fall in the last cell. With origin 0, size
        // 0.5 and 4 cells, p = 2.0 gives floor 4, clamped to 3.
        return std::clamp(int(std::floor((p - origin[axis]) / size[axis])), 0, cells[axis] - 1);
    }
    // Plane k is the lower boundary of cell k, and Plane(axis, cells) is the max bound.
    float Plane(int axis, int k) const { return origin[axis] + size[axis] * float(k); }
};

// Uniform in [0, 1).
float Unit(std::mt19937& g) { return float(uint32_t(g()) >> 8) * (1.0f / 16777216.0f); }

// Returns the piece id of every cell, indexed as Grid::Index, plus the number of ids. Ids run
// densely from 0 to pieceCount - 1 in the order they are first met.
std::vector<int> AssignPieces(const Grid& grid, uint32_t technique, float randomness, int& pieceCount) {
    const int longest = std::max({grid.cells[0], grid.cells[1], grid.cells[2]});
    // The block edge is about a quarter of the longest axis, at least 1 cell. 10 cells give
    // lround(2.5) = 3, and 256 give 64.
    const int block = std::max(1, int(std::lround(float(longest) / 4.0f)));
    int blocks[3];
    // Blocks per axis, rounded up: 10 cells in blocks of 3 give 4.
    for (int a = 0; a < 3; ++a) blocks[a] = (grid.cells[a] + block - 1) / block;
    std::mt19937 g(0);
    // Randomness is clamped to [0, 1] and moves seeds or brick rows by at most half a block.
    const float jitter = std::clamp(randomness, 0.0f, 1.0f) * 0.5f * float(block);
    std::vector<int> piece(size_t(grid.cells[0]) * grid.cells[1] * grid.cells[2]);
    std::map<int64_t, int> ids;
    auto idOf = [&](int64_t key) {
        auto [it, inserted] = ids.emplace(key, int(ids.size()));
        return it->second;
    };
    // Technique 1 assigns each cell to its nearest seed; every other value uses bricks.
    if (technique == 1) {
        struct Seed {
            float p[3];
        };
        std::vector<Seed> seeds;
        for (int z = 0; z < blocks[2]; ++z)
            for (int y = 0; y < blocks[1]; ++y)
                for (int x = 0; x < blocks[0]; ++x) {
                    Seed s;
                    const int b[3] = {x, y, z};
                    // One seed per block at its centre in cell units, moved by up to plus or minus
                    // jitter on each axis.
                    for (int a = 0; a < 3; ++a) s.p[a] = (float(b[a]) + 0.5f) * float(block) + (2.0f * Unit(g) - 1.0f) * jitter;
                    seeds.push_back(s);
                }
        for (int z = 0; z < grid.cells[2]; ++z)
            for (int y = 0; y < grid.cells[1]; ++y)
                for (int x = 0; x < grid.cells[0]; ++x) {
                    // Cell centres in cell units, the same units as the seeds.
                    const float c[3] = {x + 0.5f, y + 0.5f, z + 0.5f};
                    size_t best = 0;
                    float bestDistance = 1e30f;
                    for (size_t s = 0; s < seeds.size(); ++s) {
                        float d = 0;
                        for (int a = 0; a < 3; ++a) d += (c[a] - seeds[s].p[a]) * (c[a] - seeds[s].p[a]);
                        // Only a strictly smaller distance replaces best, so ties keep the earlier
                        // seed.
                        if (d < bestDistance) bestDistance = d, best = s;
                    }
                    // Seeds that win no cell get no id, so pieceCount counts only seeds in use.
                    piece[grid.Index(x, y, z)] = idOf(int64_t(best));
                }
    } else {
        // Block rows shifted per neighbouring row, like bricks.
        std::vector<int> shiftX(blocks[1] + 1), shiftY(blocks[2] + 1), shiftZ(blocks[0] + 1);
        // shiftX is chosen per y block row, shiftY per z block and shiftZ per x block. Each is a
        // whole number of cells within plus or minus jitter.
        for (auto* shifts : {&shiftX, &shiftY, &shiftZ})
            for (int& s : *shifts) s = int(std::lround((2.0f * Unit(g) - 1.0f) * jitter));
        for (int z = 0; z < grid.cells[2]; ++z)
            for (int y = 0; y < grid.cells[1]; ++y)
                for (int x = 0; x < grid.cells[0]; ++x) {
                    // Adding block keeps the sum non-negative, since a shift is at most about half
                    // a block, so the division floors. With block 3 and shift 1, y = 1 gives (1 +
                    // 3 + 1) / 3 = 1 and y = 2 gives 2, moving the boundary down one cell.
                    const int by = (y + block + shiftY[z / block]) / block;
                    const int bx = (x + block + shiftX[y / block]) / block;
                    const int bz = (z + block + shiftZ[x / block]) / block;
                    // Packs the three block indices 1024 apart. They stay below 1024 because an
                    // axis has at most 256 cells.
                    piece[grid.Index(x, y, z)] = idOf((int64_t(bz) * 1024 + by) * 1024 + bx);
                }
    }
    pieceCount = int(ids.size());
    return piece;
}

// The line where one triangle crosses a cut plane, in the plane's (u, v) coordinates.
struct Segment {
    float u0, v0, u1, v1;  // u0 <= u1
    // v along the segment at u; a segment with u0 == u1 returns v0.
    float VAt(float u) const { return u1 > u0 ? v0 + (v1 - v0) * (u - u0) / (u1 - u0) : v0; }
};

}  // namespace

std::vector<ShatterPiece> ShatterVolume(const BreakableMeshVolume& volume, uint32_t technique, float randomness) {
    const std::vector<MeshVertex>& tris = volume.triangles;
    Grid grid;
    for (int a = 0; a < 3; ++a) {
        // Cells per axis are clamped to the range 1 to 256.
        grid.cells[a] = int(std::max<uint32_t>(1, std::min<uint32_t>(volume.cells[a], 256)));
        const float extent = volume.boundsMax[a] - volume.boundsMin[a];
        grid.origin[a] = volume.boundsMin[a];
        grid.size[a] = extent > 0 ? extent / float(grid.cells[a]) : 0.0f;
        // A flat or inverted axis gets one cell of size 0.
        if (!(extent > 0)) grid.cells[a] = 1;
    }
    int pieceCount = 0;
    const std::vector<int> pieceOf = AssignPieces(grid, technique, randomness, pieceCount);
    // One piece per id, filled below and pruned when empty.
    std::vector<ShatterPiece> pieces(static_cast<size_t>(pieceCount));

    // Surface: each triangle whole when its cells all belong to one piece, else clipped per cell
    // (outer grid planes are not clipped against, so nothing is lost at the bounds).
    std::vector<MeshVertex> polygon, scratch;
    // Vertices are read in consecutive triples; a trailing partial triple is ignored.
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            float mn = 1e30f, mx = -1e30f;
            for (int k = 0; k < 3; ++k) {
                mn = std::min(mn, tris[t + k].position[a]);
                mx = std::max(mx, tris[t + k].position[a]);
            }
            // Cell range covered by the triangle's bounding box.
            lo[a] = grid.CellOf(mn, a);
            hi[a] = grid.CellOf(mx, a);
        }
        const int first = pieceOf[grid.Index(lo[0], lo[1], lo[2])];
        bool single = true;
        for (int z = lo[2]; z <= hi[2] && single; ++z)
            for (int y = lo[1]; y <= hi[1] && single; ++y)
                for (int x = lo[0]; x <= hi[0] && single; ++x) single = pieceOf[grid.Index(x, y, z)] == first;
        if (single) {
            // A whole triangle keeps its vertices and winding as given.
            pieces[first].insert(pieces[first].end(), tris.begin() + t, tris.begin() + t + 3);
            continue;
        }
        // The original face normal, passed to EmitFan so that clipped parts keep the triangle's
        // facing.
        const Vector3 normal = Cross(P(tris[t + 1]) - P(tris[t]), P(tris[t + 2]) - P(tris[t]));
        for (int z = lo[2]; z <= hi[2]; ++z)
            for (int y = lo[1]; y <= hi[1]; ++y)
                for (int x = lo[0]; x <= hi[0]; ++x) {
                    // Each cell starts from the full triangle and clips it to that cell's box.
                    polygon.assign(tris.begin() + t, tris.begin() + t + 3);
                    const int cell[3] = {x, y, z};
                    // Clipping stops once fewer than three corners remain.
                    for (int a = 0; a < 3 && polygon.size() >= 3; ++a) {
                        if (cell[a] > 0) ClipPolygon(polygon, a, grid.Plane(a, cell[a]), 1.0f, scratch);
                        if (cell[a] + 1 < grid.cells[a] && polygon.size() >= 3)
                            ClipPolygon(polygon, a, grid.Plane(a, cell[a] + 1), -1.0f, scratch);
                    }
                    if (polygon.size() >= 3) EmitFan(polygon, normal, pieces[pieceOf[grid.Index(x, y, z)]]);
                }
    }

    // Cut faces on every inner grid plane between cells of different pieces.
    const float uvScale = 1.0f / std::max({volume.boundsMax[0] - volume.boundsMin[0],
                                           volume.boundsMax[1] - volume.boundsMin[1],
                                           volume.boundsMax[2] - volume.boundsMin[2], 1e-6f});
    // Cut faces take texture coordinates from their plane position divided by the largest extent,
    // at least 1e-6. With bounds of 4 x 2 x 1, a span of 4 maps to [0, 1].
    std::vector<Segment> segments, column;
    std::vector<float> cuts;
    std::vector<std::pair<float, const Segment*>> order;
    for (int a = 0; a < 3; ++a) {
        // u and v are the other two axes in cyclic order: a = 0 uses y and z, a = 1 uses z and x,
        // and a = 2 uses x and y.
        const int ua = (a + 1) % 3, va = (a + 2) % 3;
        // Only inner planes, k = 1 to cells - 1, are visited; the outer bounds get no cap.
        for (int k = 1; k < grid.cells[a]; ++k) {
            const float c = grid.Plane(a, k);
            segments.clear();
            for (size_t t = 0; t + 2 < tris.size(); t += 3) {
                float d[3];
                // Signed distances of the three corners from the plane.
                for (int i = 0; i < 3; ++i) d[i] = tris[t + i].position[a] - c;
                float pts[2][2];
                int found = 0;
                for (int i = 0; i < 3 && found < 2; ++i) {
                    const int j = (i + 1) % 3;
                    // An edge crosses when its ends lie on different sides. The >= test counts
                    // on-plane points as positive, so a triangle yields at most two crossings.
                    if ((d[i] >= 0) == (d[j] >= 0)) continue;
                    const float s = d[i] / (d[i] - d[j]);
                    const MeshVertex m = Lerp(tris[t + i], tris[t + j], s);
                    pts[found][0] = m.position[ua];
                    pts[found][1] = m.position[va];
                    ++found;
                }
                if (found < 2) continue;
                Segment s{pts[0][0], pts[0][1], pts[1][0], pts[1][1]};
                if (s.u0 > s.u1) s = {s.u1, s.v1, s.u0, s.v0};
                if (s.u1 > s.u0) segments.push_back(s);  // segments along v add no crossings
            }
            if (segments.empty()) continue;
            // Works one strip of the plane at a time. Strip i covers u from Plane(ua, i) to
            // Plane(ua, i + 1) and holds the segments that overlap it.
            for (int i = 0; i < grid.cells[ua]; ++i) {
                const float u0 = grid.Plane(ua, i), u1 = grid.Plane(ua, i + 1);
                column.clear();
                for (const Segment& s : segments)
                    if (s.u1 > u0 && s.u0 < u1) column.push_back(s);
                if (column.empty()) continue;
                // Cut positions are the strip's edges plus every segment end inside it, sorted.
                // Between two neighbouring cuts, no segment starts or ends.
                cuts.assign({u0, u1});
                for (const Segment& s : column) {
                    if (s.u0 > u0 && s.u0 < u1) cuts.push_back(s.u0);
                    if (s.u1 > u0 && s.u1 < u1) cuts.push_back(s.u1);
                }
                std::sort(cuts.begin(), cuts.end());
                for (int j = 0; j < grid.cells[va]; ++j) {
                    int below[3], above[3];
                    below[a] = k - 1, above[a] = k;
                    below[ua] = above[ua] = i;
                    below[va] = above[va] = j;
                    const int pb = pieceOf[grid.Index(below[0], below[1], below[2])];
                    const int pa = pieceOf[grid.Index(above[0], above[1], above[2])];
                    // When the cells on both sides belong to the same piece, no face is needed.
                    if (pb == pa) continue;
                    const float v0 = grid.Plane(va, j), v1 = grid.Plane(va, j + 1);
                    for (size_t q = 0; q + 1 < cuts.size(); ++q) {
                        const float sa = cuts[q], sb = cuts[q + 1];
                        // Slivers narrower than 1e-7 are skipped.
                        if (sb - sa < 1e-7f) continue;
                        const float mid = 0.5f * (sa + sb);
                        order.clear();
                        // The segments that span mid, ordered by their v there.
                        for (const Segment& s : column)
                            if (s.u0 <= mid && s.u1 >= mid) order.push_back({s.VAt(mid), &s});
                        std::sort(order.begin(), order.end(),
                                  [](const auto& x, const auto& y) { return x.first < y.first; });
                        // Consecutive pairs (1st and 2nd, 3rd and 4th, and so on) bound the spans
                        // treated as inside. An odd last segment is left unpaired.
                        for (size_t e = 0; e + 1 < order.size(); e += 2) {
                            const Segment& lowS = *order[e].second;
                            const Segment& highS = *order[e + 1].second;
                            polygon.clear();
                            // The quad between the low and high segments over [sa, sb], lying on
                            // the plane at c.
                            const float corners[4][2] = {{sa, lowS.VAt(sa)}, {sb, lowS.VAt(sb)},
                                                         {sb, highS.VAt(sb)}, {sa, highS.VAt(sa)}};
                            for (const auto& corner : corners) {
                                MeshVertex m{};
                                m.position[a] = c;
                                m.position[ua] = corner[0];
                                m.position[va] = corner[1];
                                polygon.push_back(m);
                            }
                            // Clipped to this cell row's v range, [v0, v1].
                            ClipPolygon(polygon, va, v0, 1.0f, scratch);
                            if (polygon.size() >= 3) ClipPolygon(polygon, va, v1, -1.0f, scratch);
                            if (polygon.size() < 3) continue;
                            for (MeshVertex& m : polygon) {
                                m.texCoord[0] = (m.position[ua] - volume.boundsMin[ua]) * uvScale;
                                m.texCoord[1] = (m.position[va] - volume.boundsMin[va]) * uvScale;
                                // The tangent points along u.
                                m.tangent[ua] = 1.0f;
                            }
                            Vector3 n;
                            (&n.x)[a] = 1.0f;
                            // The piece below the plane, at cell k - 1, gets a cap facing +a. The
                            // piece above gets the same polygon facing -a.
                            for (MeshVertex& m : polygon) m.normal[a] = 1.0f;
                            EmitFan(polygon, n, pieces[pb]);
                            for (MeshVertex& m : polygon) m.normal[a] = -1.0f;
                            EmitFan(polygon, -n, pieces[pa]);
                        }
                    }
                }
            }
        }
    }
    // Pieces without triangles are removed, so the result can be shorter than pieceCount and
    // positions no longer equal piece ids.
    pieces.erase(std::remove_if(pieces.begin(), pieces.end(), [](const ShatterPiece& p) { return p.empty(); }),
                 pieces.end());
    return pieces;
}

// Empty input gives 0, and reversing the winding flips the sign. The sum is kept in double to
// limit rounding over many triangles.
double EnclosedVolume(const std::vector<MeshVertex>& triangles) {
    // (b - a) x (c - a) points out of a front face: the divergence theorem gives the volume as the
    // sum of a . (b x c) / 6.
    double sum = 0;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const Vector3 a = P(triangles[t]), b = P(triangles[t + 1]), c = P(triangles[t + 2]);
        sum += double(Dot(a, Cross(b, c)));
    }
    return sum / 6.0;
}
