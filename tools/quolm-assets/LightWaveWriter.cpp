/*
 * Encodes a LightWaveMeshSpec as an LWO2 file and builds the monolith mesh. ChunkBytes collects
 * big-endian data, and AddChunk wraps it with an identifier, a 32-bit length and a pad byte.
 * EncodeLightWaveObject writes tags, the layer, points and bounds, point UVs, polygons and their
 * surface tags, corner UVs and normals when any exist, and one surface chunk per surface, then
 * wraps it all in FORM. MakeMonolith stacks eight-sided rings into an octagonal slab. It turns
 * each polygon so its front faces outward and gives it flat corner normals.
 */
#include "LightWaveWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/Matrix4.h"

namespace {

// Big-endian data of one chunk.
class ChunkBytes {
public:
    void U1(uint32_t value) { bytes_.push_back(uint8_t(value)); }
    // High byte first, so 0x1234 is written as 12 34.
    void U2(uint32_t value) {
        bytes_.push_back(uint8_t(value >> 8));
        bytes_.push_back(uint8_t(value));
    }
    void U4(uint32_t value) {
        U2(value >> 16);
        U2(value & 0xFFFFu);
    }
    void F4(float value) {
        uint32_t bits;
        // The float's bits are written unchanged, in big-endian order.
        std::memcpy(&bits, &value, 4);
        U4(bits);
    }
    // Exactly four characters are copied, with no terminator.
    void Id(const char* id) { bytes_.insert(bytes_.end(), id, id + 4); }
    // Zero-terminated, padded to an even length.
    void S0(const std::string& text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        // Parity is judged on the whole buffer, so the string is padded alone only when the buffer
        // was even before. Every call here follows an even prefix.
        if (bytes_.size() % 2) bytes_.push_back(0);
    }
    // Variable-length index: two bytes below 0xFF00, else four with 0xFF first.
    void VX(uint32_t index) {
        // For example, 0x1234 is written as 12 34, and 70000 as FF 01 11 70.
        if (index < 0xFF00u) U2(index);
        else U4(0xFF000000u | index);
    }
    // A surface sub-chunk: identifier, 16-bit length, data.
    void Sub(const char* id, const ChunkBytes& data) {
        Id(id);
        // The length is 16-bit and there is no pad byte. Each sub-chunk built here is even: 14
        // bytes for COLR, 6 for the scalars and 4 for SMAN.
        U2(uint32_t(data.bytes_.size()));
        Append(data);
    }
    void Append(const ChunkBytes& other) { bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end()); }
    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

void AddChunk(ChunkBytes& form, const char* id, const ChunkBytes& data) {
    form.Id(id);
    form.U4(uint32_t(data.Size()));
    form.Append(data);
    // An odd chunk gets one pad byte that its length does not count.
    if (data.Size() % 2) form.U1(0);
}

}  // namespace

std::vector<uint8_t> EncodeLightWaveObject(const LightWaveMeshSpec& mesh) {
    ChunkBytes body;
    body.Id("LWO2");

    ChunkBytes tags;
    for (const LightWaveSurfaceSpec& surface : mesh.surfaces) tags.S0(surface.name);
    AddChunk(body, "TAGS", tags);

    ChunkBytes layer;
    layer.U2(0);  // layer number
    layer.U2(0);  // flags
    for (int k = 0; k < 3; ++k) layer.F4(0.0f);  // pivot
    layer.S0(mesh.layerName);
    AddChunk(body, "LAYR", layer);

    ChunkBytes points;
    // With no points, the box keeps these start values.
    std::array<float, 3> low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    for (const auto& p : mesh.points)
        for (size_t k = 0; k < 3; ++k) {
            points.F4(p[k]);
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    AddChunk(body, "PNTS", points);
    ChunkBytes box;
    for (float value : low) box.F4(value);
    for (float value : high) box.F4(value);
    AddChunk(body, "BBOX", box);

    ChunkBytes uvs;
    uvs.Id("TXUV");
    uvs.U2(2);
    uvs.S0("UV");
    for (uint32_t i = 0; i < mesh.pointUVs.size(); ++i) {
        uvs.VX(i);
        uvs.F4(mesh.pointUVs[i][0]);
        uvs.F4(mesh.pointUVs[i][1]);
    }
    AddChunk(body, "VMAP", uvs);

    ChunkBytes polygons;
    polygons.Id("FACE");
    for (const LightWavePolygonSpec& polygon : mesh.polygons) {
        // The point count fills the low 10 bits and the bits above stay zero, so a polygon with
        // more than 1023 points loses count.
        polygons.U2(uint32_t(polygon.points.size()) & 0x3FFu);
        for (uint32_t point : polygon.points) polygons.VX(point);
    }
    AddChunk(body, "POLS", polygons);

    ChunkBytes surfaceTags;
    surfaceTags.Id("SURF");
    for (uint32_t i = 0; i < mesh.polygons.size(); ++i) {
        surfaceTags.VX(i);
        // Each polygon's index into the order of the names in TAGS.
        surfaceTags.U2(mesh.polygons[i].surface);
    }
    AddChunk(body, "PTAG", surfaceTags);

    ChunkBytes seams;
    seams.Id("TXUV");
    seams.U2(2);
    seams.S0("UV");
    bool anySeam = false;
    for (uint32_t i = 0; i < mesh.polygons.size(); ++i) {
        const LightWavePolygonSpec& polygon = mesh.polygons[i];
        // Entries are written only for corners that have a UV, so polygons without cornerUVs keep
        // their point UVs. The chunk is left out when no polygon has any.
        for (size_t k = 0; k < polygon.cornerUVs.size() && k < polygon.points.size(); ++k) {
            seams.VX(polygon.points[k]);
            seams.VX(i);
            seams.F4(polygon.cornerUVs[k][0]);
            seams.F4(polygon.cornerUVs[k][1]);
            anySeam = true;
        }
    }
    if (anySeam) AddChunk(body, "VMAD", seams);

    ChunkBytes normals;
    normals.Id("NORM");
    normals.U2(3);
    normals.S0("normals");
    bool anyNormal = false;
    for (uint32_t i = 0; i < mesh.polygons.size(); ++i) {
        const LightWavePolygonSpec& polygon = mesh.polygons[i];
        for (size_t k = 0; k < polygon.cornerNormals.size() && k < polygon.points.size(); ++k) {
            normals.VX(polygon.points[k]);
            normals.VX(i);
            // Three floats per corner, to match the dimension of 3 written above.
            for (float value : polygon.cornerNormals[k]) normals.F4(value);
            anyNormal = true;
        }
    }
    if (anyNormal) AddChunk(body, "VMAD", normals);

    for (const LightWaveSurfaceSpec& surface : mesh.surfaces) {
        ChunkBytes data;
        data.S0(surface.name);
        // An empty name, two bytes after padding.
        data.S0("");  // no source surface
        ChunkBytes colour;
        for (float c : surface.colour) colour.F4(c);
        // 0 is written as the envelope index.
        colour.VX(0);  // no envelope
        data.Sub("COLR", colour);
        auto scalar = [&](const char* id, float value) {
            ChunkBytes sub;
            sub.F4(value);
            sub.VX(0);
            data.Sub(id, sub);
        };
        scalar("DIFF", surface.diffuse);
        scalar("LUMI", surface.luminosity);
        scalar("SPEC", surface.specular);
        ChunkBytes angle;
        angle.F4(surface.smoothingAngle);
        data.Sub("SMAN", angle);
        AddChunk(body, "SURF", data);
    }

    ChunkBytes file;
    file.Id("FORM");
    // The FORM length counts everything after it, including the "LWO2" identifier.
    file.U4(uint32_t(body.Size()));
    file.Append(body);
    return file.Bytes();
}

namespace {

// The side a polygon shows: LightWave lists the corners clockwise seen from the front, which in
// its left-handed space makes (p1 - p0) x (p2 - p0) point out of the front.
Vector3 FrontNormal(const LightWaveMeshSpec& mesh, const std::vector<uint32_t>& polygon) {
    // Only the first three corners count, so the polygon is taken to be planar.
    auto point = [&](uint32_t i) { return Vector3{mesh.points[i][0], mesh.points[i][1], mesh.points[i][2]}; };
    const Vector3 p0 = point(polygon[0]);
    return Cross(point(polygon[1]) - p0, point(polygon[2]) - p0);
}

}  // namespace

LightWaveMeshSpec MakeMonolith() {
    LightWaveMeshSpec mesh;
    mesh.layerName = "monolith";
    mesh.surfaces.push_back({"Stone", {0.34f, 0.33f, 0.35f}, 0.9f, 0.0f, 0.2f, 0.35f});
    mesh.surfaces.push_back({"Band", {0.35f, 0.85f, 1.0f}, 1.0f, 1.0f, 0.5f, 0.35f});
    constexpr uint16_t kStone = 0, kBand = 1;

    const float halfWidth = 0.55f, halfDepth = 0.16f, chamfer = 0.05f, height = 3.0f, bevel = 0.04f;
    struct Ring {
        float y, inset;
        uint16_t surfaceBelow;  // of the faces between this ring and the one before it
    };
    // Rings are listed bottom to top. A 0.04 inset at y = 0 and at y = 3 bevels the ends. The
    // pairs at 1.70 and 1.95 step inward and back out, around a recessed band that uses kBand.
    const std::vector<Ring> rings = {{0.0f, bevel, kStone},    {bevel, 0.0f, kStone},  {1.70f, 0.0f, kStone},
                                     {1.70f, 0.04f, kStone},   {1.95f, 0.04f, kBand}, {1.95f, 0.0f, kStone},
                                     {height - bevel, 0.0f, kStone}, {height, bevel, kStone}};
    // An octagon: the slab's cross-section with its vertical edges chamfered.
    auto outline = [&](float inset) {
        // The inset shrinks both half extents, and the chamfer keeps its size.
        const float w = halfWidth - inset, d = halfDepth - inset;
        return std::vector<std::array<float, 2>>{{w, -d + chamfer}, {w, d - chamfer},   {w - chamfer, d},  {-w + chamfer, d},
                                                 {-w, d - chamfer}, {-w, -d + chamfer}, {-w + chamfer, -d}, {w - chamfer, -d}};
    };
    const size_t sides = 8;
    // Texture coordinates: u along the outline (three repeats round it), v up (three repeats).
    const std::vector<std::array<float, 2>> base = outline(0.0f);
    // Cumulative perimeter of the un-inset outline. along[8] is the whole perimeter, so every ring
    // shares the same u per column.
    std::vector<float> along(sides + 1, 0.0f);
    for (size_t k = 0; k < sides; ++k) {
        const auto& a = base[k];
        const auto& b = base[(k + 1) % sides];
        along[k + 1] = along[k] + std::hypot(b[0] - a[0], b[1] - a[1]);
    }
    const float repeats = 3.0f;
    for (const Ring& ring : rings) {
        const auto shape = outline(ring.inset);
        for (size_t k = 0; k < sides; ++k) {
            mesh.points.push_back({shape[k][0], ring.y, shape[k][1]});
            // Point 0 gets u = 0 and ring y = 3 gets v = 3.
            mesh.pointUVs.push_back({repeats * along[k] / along[sides], repeats * ring.y / height});
        }
    }
    auto add = [&](std::vector<uint32_t> polygon, uint16_t surface, const Vector3& outward,
                   std::vector<std::array<float, 2>> cornerUVs) {
        // A polygon whose front opposes the outward direction is reversed, and its corner UVs are
        // reversed with it so they stay matched.
        if (Dot(FrontNormal(mesh, polygon), outward) < 0) {
            std::reverse(polygon.begin(), polygon.end());
            std::reverse(cornerUVs.begin(), cornerUVs.end());
        }
        const Vector3 n = Normalize(FrontNormal(mesh, polygon));
        // One normal for all corners, so the faces render flat.
        std::vector<std::array<float, 3>> normals(polygon.size(), {n.x, n.y, n.z});
        mesh.polygons.push_back({std::move(polygon), surface, std::move(normals), std::move(cornerUVs)});
    };
    for (size_t r = 1; r < rings.size(); ++r) {
        const float rise = rings[r].y - rings[r - 1].y;
        const float grow = rings[r - 1].inset - rings[r].inset;  // outwards
        for (size_t k = 0; k < sides; ++k) {
            const size_t next = (k + 1) % sides;
            const uint32_t a = uint32_t((r - 1) * sides + k), b = uint32_t((r - 1) * sides + next);
            const uint32_t c = uint32_t(r * sides + next), d = uint32_t(r * sides + k);
            // Outwards for this band of faces: across the profile, from the axis through the edge.
            const float mx = 0.5f * (base[k][0] + base[next][0]), mz = 0.5f * (base[k][1] + base[next][1]);
            const float ex = base[next][0] - base[k][0], ez = base[next][1] - base[k][1];
            Vector3 side{ez, 0.0f, -ex};
            if (side.x * mx + side.z * mz < 0) side = -side;
            // Vertical faces have grow 0 and point straight out. At the bottom bevel, rise 0.04
            // and grow 0.04 tilt the face outward and down. The flat step at 1.70 has rise 0 and
            // grow -0.04, so it faces +y.
            const Vector3 outward = Normalize(side) * rise + Vector3{0.0f, -grow, 0.0f};
            std::vector<std::array<float, 2>> seam;
            // Point 0 has u = 0, so without these corner UVs the last face would run from u near 3
            // back to 0.
            if (next == 0) {  // the last face of the round takes u at the end of the outline
                const float v0 = repeats * rings[r - 1].y / height, v1 = repeats * rings[r].y / height;
                seam = {mesh.pointUVs[a], {repeats, v0}, {repeats, v1}, mesh.pointUVs[d]};
            }
            add({a, b, c, d}, rings[r].surfaceBelow, outward, seam);
        }
    }
    // Caps, mapped straight down onto the texture.
    for (int top = 0; top < 2; ++top) {
        const size_t r = top ? rings.size() - 1 : 0;
        std::vector<uint32_t> cap;
        std::vector<std::array<float, 2>> uv;
        for (size_t k = 0; k < sides; ++k) {
            const uint32_t index = uint32_t(r * sides + k);
            cap.push_back(index);
            // x from -0.55 to 0.55 gives u from -0.05 to 1.05.
            uv.push_back({0.5f + mesh.points[index][0], 0.5f + mesh.points[index][2]});
        }
        add(cap, kStone, Vector3{0.0f, top ? 1.0f : -1.0f, 0.0f}, uv);
    }
    return mesh;
}
