/*
 * Parses an LWO2 file held in memory into a LightWaveObject and derives its normals.
 * ParseLightWaveObject walks the top-level chunks and hands each one to Parser, which reads it
 * through a bounds-checked big-endian ChunkData and appends to the current layer. Any malformed
 * data throws Damaged, and the entry point turns that into an error naming the chunk id and byte
 * offset. After the walk, ResolveSurfaces maps each polygon's surface tag to a surface index. Only
 * then does ComputeNormals run on each layer, because it needs each polygon's surface to find its
 * smoothing angle. On every failure path the object is reset to empty.
 */
#include "device/assets/LightWaveReader.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "device/assets/AssetFile.h"

namespace {

// Packs the four characters big-endian, the first in the top byte, so a constant compares equal to
// the U4 read of the same chunk id in the file.
constexpr uint32_t Id(const char (&text)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// Turns an id back into four characters for error text. Because char may be signed, bytes of 128
// and above fail the range test and become '?' along with control bytes.
std::string IdText(uint32_t id) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>(id >> (24 - 8 * i));
        text[i] = c >= 32 && c < 127 ? c : '?';
    }
    return text;
}

// Thrown inside the parser only; it never leaves this file.
struct Damaged {
    std::string detail;
};

// Big-endian reader over one chunk's data.
class ChunkData {
public:
    // Does not own the bytes; they must outlive this view. Every read goes through Need, so
    // reading past size_ throws Damaged instead of touching bytes beyond the chunk.
    ChunkData(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return offset_ >= size_; }
    size_t Remaining() const { return size_ - offset_; }

    uint16_t U2() {
        Need(2);
        const uint16_t value = static_cast<uint16_t>(data_[offset_] << 8 | data_[offset_ + 1]);
        offset_ += 2;
        return value;
    }
    uint32_t U4() {
        Need(4);
        const uint32_t value = static_cast<uint32_t>(data_[offset_]) << 24 | static_cast<uint32_t>(data_[offset_ + 1]) << 16 |
                               static_cast<uint32_t>(data_[offset_ + 2]) << 8 | data_[offset_ + 3];
        offset_ += 4;
        return value;
    }
    // The big-endian bits are assembled by U4 first, then copied bit for bit into a float.
    float F4() {
        const uint32_t bits = U4();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // Variable-length index: two bytes, or four when the first byte is 0xFF (then 24 bits of index).
    uint32_t VX() {
        // Peeks one byte without consuming it. Bytes 01 02 give 0x0102, while FF 01 02 03 give
        // 0x010203. Any two-byte index starting with 0xFF therefore cannot occur, which makes the
        // two-byte form top out at 0xFEFF.
        Need(1);
        if (data_[offset_] != 0xFF) return U2();
        return U4() & 0x00FFFFFFu;
    }
    // Zero-terminated string padded to an even length.
    std::string S0() {
        // memchr is bounded by the bytes left, so a missing terminator throws instead of scanning
        // on. For "ab" plus NUL, 3 bytes are consumed and a pad byte makes it 4. For "abc" plus
        // NUL, 4 bytes are consumed and there is no pad. A pad byte missing at the very end of the
        // chunk is tolerated.
        const void* end = std::memchr(data_ + offset_, 0, Remaining());
        if (!end) throw Damaged{"unterminated string"};
        const size_t length = static_cast<const uint8_t*>(end) - (data_ + offset_);
        std::string text(reinterpret_cast<const char*>(data_ + offset_), length);
        offset_ += length + 1;
        if ((length + 1) % 2 && offset_ < size_) ++offset_;
        return text;
    }
    void Skip(size_t count) {
        Need(count);
        offset_ += count;
    }
    // Start of the unread bytes, used to lay a sub-chunk view over them.
    const uint8_t* Here() const { return data_ + offset_; }

private:
    void Need(size_t count) const {
        if (count > Remaining()) throw Damaged{"chunk data ends early"};
    }
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

// Point and polygon numbers in a chunk count from the start of the most recent "PNTS" / "POLS"
// chunk of the layer.
struct LayerBases {
    uint32_t points = 0;
    uint32_t polygons = 0;
};

class Parser {
public:
    // object_ is written in place and must outlive the parser. bases_ is pushed together with
    // object_.layers, both in the LAYR branch and in Current, so bases_.back() always belongs to
    // the last layer.
    explicit Parser(LightWaveObject& object) : object_(object) {}

    // Ids not tested here are ignored. LAYR only opens a new layer; its own data is not read.
    void Chunk(uint32_t id, ChunkData data) {
        if (id == Id("LAYR")) {
            object_.layers.emplace_back();
            bases_.emplace_back();
            return;
        }
        if (id == Id("TAGS")) {
            while (!data.AtEnd()) object_.tags.push_back(data.S0());
            return;
        }
        if (id == Id("SURF")) return Surface(data);
        if (id == Id("PNTS")) return Points(data);
        if (id == Id("POLS")) return Polygons(data);
        if (id == Id("PTAG")) return PolygonTags(data);
        if (id == Id("BBOX")) {
            LightWaveLayer& layer = Current();
            // A BBOX shorter than six floats throws; a later BBOX in the same layer overwrites the
            // earlier one.
            for (float& value : layer.boundingBox) value = data.F4();
            layer.hasBoundingBox = true;
            return;
        }
        if (id == Id("VMAD")) return VertexMapDiscontinuous(data);
        if (id == Id("VMAP")) return VertexMap(data);
    }

private:
    // Geometry chunks that come before any LAYR create an implicit first layer instead of failing.
    LightWaveLayer& Current() {
        if (object_.layers.empty()) {
            object_.layers.emplace_back();
            bases_.emplace_back();
        }
        return object_.layers.back();
    }

    void Points(ChunkData& data) {
        LightWaveLayer& layer = Current();
        // Each point is three 4-byte floats, so 36 bytes make 3 points and 37 bytes are rejected.
        if (data.Remaining() % 12 != 0) throw Damaged{"point list is not a whole number of points"};
        const size_t count = data.Remaining() / 12;
        if (layer.points.size() + count > 0xFFFFFFu + 1) throw Damaged{"too many points"};
        // Set before appending, so indices in the following POLS and vertex-map chunks count from
        // this chunk's first point. With 100 points already present, index 5 means point 105.
        bases_.back().points = static_cast<uint32_t>(layer.points.size());
        layer.points.reserve(layer.points.size() + count);
        for (size_t i = 0; i < count; ++i) {
            LightWavePoint point;
            for (float& value : point.position) value = data.F4();
            layer.points.push_back(std::move(point));
        }
    }

    uint32_t PointIndex(ChunkData& data, const LightWaveLayer& layer) {
        // Added in 64 bits, so a large index plus the base cannot wrap past the range check.
        const uint64_t index = static_cast<uint64_t>(data.VX()) + bases_.back().points;
        if (index >= layer.points.size())
            throw Damaged{"reference to point " + std::to_string(index) + " of " + std::to_string(layer.points.size())};
        return static_cast<uint32_t>(index);
    }

    uint32_t PolygonIndex(ChunkData& data, const LightWaveLayer& layer) {
        const uint64_t index = static_cast<uint64_t>(data.VX()) + bases_.back().polygons;
        if (index >= layer.polygons.size())
            throw Damaged{"reference to polygon " + std::to_string(index) + " of " + std::to_string(layer.polygons.size())};
        return static_cast<uint32_t>(index);
    }

    void Polygons(ChunkData& data) {
        LightWaveLayer& layer = Current();
        data.Skip(4);  // polygon type: faces, patches, ... are all kept as polygons
        // Same base scheme as points: PTAG and VMAD polygon indices count from this chunk's first
        // polygon.
        bases_.back().polygons = static_cast<uint32_t>(layer.polygons.size());
        while (!data.AtEnd()) {
            LightWavePolygon polygon;
            // A count word of 0x8403 gives 3 vertices; at most 1023 vertices fit in a polygon.
            polygon.vertexCount = data.U2() & 0x3FFu;  // the high six bits are flags
            polygon.firstVertex = static_cast<uint32_t>(layer.polygonVertices.size());
            // Checked before any vertex is appended, so firstVertex plus vertexCount always fits
            // in 32 bits.
            if (layer.polygonVertices.size() + polygon.vertexCount > UINT32_MAX) throw Damaged{"too many polygon vertices"};
            for (uint32_t i = 0; i < polygon.vertexCount; ++i) {
                LightWavePolygonVertex vertex;
                vertex.point = PointIndex(data, layer);
                layer.polygonVertices.push_back(vertex);
            }
            if (layer.polygons.size() >= UINT32_MAX) throw Damaged{"too many polygons"};
            layer.polygons.push_back(polygon);
        }
    }

    // Only SURF, SMGP and PART tags are read; other tag types skip the whole chunk. A SURF tag is
    // stored as a raw tag index and is range-checked later in ResolveSurfaces, not here.
    void PolygonTags(ChunkData& data) {
        LightWaveLayer& layer = Current();
        const uint32_t type = data.U4();
        if (type != Id("SURF") && type != Id("SMGP") && type != Id("PART")) return;
        while (!data.AtEnd()) {
            LightWavePolygon& polygon = layer.polygons[PolygonIndex(data, layer)];
            const uint16_t tag = data.U2();
            if (type == Id("SURF")) polygon.surfaceTag = tag;
            else if (type == Id("SMGP")) polygon.smoothingGroup = tag;
            else polygon.part = tag;
        }
    }

    // A surface is a name, a source name, then sub-chunks with a 4-byte id and 2-byte length,
    // padded to even. Only SMAN is read, and trailing bytes too few for a sub-chunk header are
    // ignored.
    void Surface(ChunkData& data) {
        LightWaveSurface surface;
        surface.name = data.S0();
        surface.source = data.S0();
        while (data.Remaining() >= 6) {
            const uint32_t id = data.U4();
            const uint16_t length = data.U2();
            // The view is clamped to the bytes left so that building it never points beyond the
            // chunk; the overrun is then reported by the next line.
            ChunkData sub(data.Here(), std::min<size_t>(length, data.Remaining()));
            if (length > data.Remaining()) throw Damaged{"surface sub-chunk " + IdText(id) + " runs past its chunk"};
            // An SMAN shorter than four bytes throws through the sub-view's own Need.
            if (id == Id("SMAN")) surface.smoothingAngle = sub.F4();
            data.Skip(length);
            if (length % 2 && !data.AtEnd()) data.Skip(1);
        }
        object_.surfaces.push_back(std::move(surface));
    }

    // Entries are a point index, a polygon index and the values. A TXUV map that is not
    // 2-dimensional, a NORM map that is not 3-dimensional, and any other type are skipped whole.
    void VertexMapDiscontinuous(ChunkData& data) {
        LightWaveLayer& layer = Current();
        const uint32_t type = data.U4();
        const uint16_t dimension = data.U2();
        data.S0();  // map name
        if (type == Id("TXUV") && dimension == 2) {
            while (!data.AtEnd()) {
                LightWaveVertexUV entry;
                entry.point = PointIndex(data, layer);
                entry.polygon = PolygonIndex(data, layer);
                for (float& value : entry.uv) value = data.F4();
                layer.discontinuousUVs.push_back(entry);
            }
            return;
        }
        if (type != Id("NORM") || dimension != 3) return;
        while (!data.AtEnd()) {
            LightWaveVertexNormal entry;
            entry.point = PointIndex(data, layer);
            entry.polygon = PolygonIndex(data, layer);
            for (float& value : entry.normal) value = data.F4();
            layer.explicitNormals.push_back(entry);
        }
    }

    // Only the layer's first texture map is kept; later ones (other UV sets) are ignored.
    void VertexMap(ChunkData& data) {
        LightWaveLayer& layer = Current();
        const uint32_t type = data.U4();
        const uint16_t dimension = data.U2();
        data.S0();  // map name
        // hasUVs is set even when the map has no entries, which still blocks later texture maps in
        // this layer. Points the map does not list keep UV (0, 0).
        if (type != Id("TXUV") || dimension != 2 || layer.hasUVs) return;
        layer.hasUVs = true;
        while (!data.AtEnd()) {
            LightWavePoint& point = layer.points[PointIndex(data, layer)];
            for (float& value : point.uv) value = data.F4();
        }
    }

    LightWaveObject& object_;
    std::vector<LayerBases> bases_;
};

void Subtract(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

float Dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A limit on the neighbour visits of the smoothing pass (the sum over points of the squared number
// of polygons sharing them), so that a hostile file cannot keep the loader busy for hours.
constexpr uint64_t kMaxSmoothingVisits = uint64_t(1) << 32;

// Runs in four passes over one layer: it lists the polygons using each point, computes a face
// normal for each polygon, sums smoothed normals per polygon vertex, and finally applies explicit
// normals. It needs polygon.surface to be resolved already.
void ComputeNormals(const std::vector<LightWaveSurface>& surfaces, LightWaveLayer& layer) {
    uint64_t visits = 0;
    for (uint32_t p = 0; p < layer.polygons.size(); ++p) {
        const LightWavePolygon& polygon = layer.polygons[p];
        for (uint32_t i = 0; i < polygon.vertexCount; ++i) {
            std::vector<uint32_t>& users = layer.points[layer.polygonVertices[polygon.firstVertex + i].point].polygons;
            // Polygons are visited in ascending order, so checking only the last entry keeps each
            // list sorted and free of duplicates, even when a point repeats within one polygon.
            if (users.empty() || users.back() != p) {
                // Growing a list from s to s+1 entries raises s squared to (s+1) squared, an
                // increase of 2s+1. A point shared by three polygons thus adds 1+3+5 = 9 = 3
                // squared, and the total is the sum of squares named at kMaxSmoothingVisits.
                visits += 2 * users.size() + 1;
                users.push_back(p);
            }
        }
    }
    if (visits > kMaxSmoothingVisits) throw Damaged{"too many polygons share single points"};

    for (LightWavePolygon& polygon : layer.polygons) {
        // Points and lines keep their zero normal.
        if (polygon.vertexCount < 3) continue;
        const LightWavePolygonVertex* vertices = layer.VerticesOf(polygon);
        const float* p0 = layer.points[vertices[0].point].position;
        const float* p1 = layer.points[vertices[1].point].position;
        const float* last = layer.points[vertices[polygon.vertexCount - 1].point].position;
        float a[3], b[3], n[3];
        // Only the first, second and last corners are used, so the normal is the plane at the
        // first corner. Taking the edge to the last corner first fixes which side the normal
        // faces.
        Subtract(last, p0, a);
        Subtract(p1, p0, b);
        Cross(a, b, n);
        const float length = std::sqrt(Dot(n, n));
        // A polygon without area has no direction; it keeps a zero normal rather than NaNs.
        if (length > 0 && std::isfinite(length))
            for (int k = 0; k < 3; ++k) polygon.normal[k] = n[k] / length;
    }

    for (uint32_t p = 0; p < layer.polygons.size(); ++p) {
        const LightWavePolygon& polygon = layer.polygons[p];
        // Polygons without a surface get angle 0, so each of their corners takes the bare face
        // normal.
        const float angle = polygon.surface == LightWavePolygon::kNoSurface ? 0.0f : surfaces[polygon.surface].smoothingAngle;
        for (uint32_t i = 0; i < polygon.vertexCount; ++i) {
            LightWavePolygonVertex& vertex = layer.polygonVertices[polygon.firstVertex + i];
            float sum[3] = {polygon.normal[0], polygon.normal[1], polygon.normal[2]};
            if (angle > 0) {
                for (uint32_t other : layer.points[vertex.point].polygons) {
                    const LightWavePolygon& neighbour = layer.polygons[other];
                    // The polygon itself is skipped because the sum already starts with its
                    // normal; polygons in other smoothing groups never blend.
                    if (other == p || neighbour.smoothingGroup != polygon.smoothingGroup) continue;
                    // Compared with the running sum; a dot product beyond [-1, 1] gives NaN, which
                    // does not exclude the neighbour.
                    if (std::acos(Dot(neighbour.normal, sum)) > angle) continue;
                    for (int k = 0; k < 3; ++k) sum[k] += neighbour.normal[k];
                }
            }
            std::memcpy(vertex.normal, sum, sizeof sum);
        }
    }

    // Applied last, so a normal given by the file overrides the smoothed one at every corner of
    // that polygon that uses the point.
    for (const LightWaveVertexNormal& entry : layer.explicitNormals) {
        const LightWavePolygon& polygon = layer.polygons[entry.polygon];
        for (uint32_t i = 0; i < polygon.vertexCount; ++i) {
            LightWavePolygonVertex& vertex = layer.polygonVertices[polygon.firstVertex + i];
            if (vertex.point == entry.point) std::memcpy(vertex.normal, entry.normal, sizeof entry.normal);
        }
    }
}

// Resolves each polygon's surface tag to the surface of that name.
bool ResolveSurfaces(LightWaveObject& object, LightWaveReadError& error) {
    std::unordered_map<std::string, uint32_t> byName;
    // emplace keeps the first index when two surfaces share a name.
    for (uint32_t i = 0; i < object.surfaces.size(); ++i) byName.emplace(object.surfaces[i].name, i);
    // Built once, so each polygon below needs one array lookup rather than a string search.
    std::vector<uint32_t> surfaceOfTag(object.tags.size(), LightWavePolygon::kNoSurface);
    for (uint32_t t = 0; t < object.tags.size(); ++t) {
        auto found = byName.find(object.tags[t]);
        if (found != byName.end()) surfaceOfTag[t] = found->second;
    }
    for (LightWaveLayer& layer : object.layers) {
        for (LightWavePolygon& polygon : layer.polygons) {
            // A polygon with no SURF tag is allowed and keeps kNoSurface.
            if (polygon.surfaceTag == LightWavePolygon::kNoSurface) continue;
            if (polygon.surfaceTag >= object.tags.size() || surfaceOfTag[polygon.surfaceTag] == LightWavePolygon::kNoSurface) {
                error.message = "Surface not found!";
                error.detail = polygon.surfaceTag >= object.tags.size()
                                   ? "surface tag " + std::to_string(polygon.surfaceTag) + " is not among the " +
                                         std::to_string(object.tags.size()) + " tags"
                                   : "no surface is named \"" + object.tags[polygon.surfaceTag].substr(0, 200) + "\"";
                return false;
            }
            polygon.surface = surfaceOfTag[polygon.surfaceTag];
        }
    }
    return true;
}

}  // namespace

// The object is cleared first and again on each failure, so a false return always leaves it empty
// and a true one leaves only this file's data.
bool ParseLightWaveObject(const uint8_t* data, size_t size, LightWaveObject& object, LightWaveReadError& error) {
    object = LightWaveObject{};
    if (size < 12 || std::memcmp(data, "FORM", 4) != 0 || std::memcmp(data + 8, "LWO2", 4) != 0) {
        error = {"Wrong file type!", "not an IFF FORM of type LWO2"};
        return false;
    }
    Parser parser(object);
    size_t offset = 12;
    // Kept outside the try so the catch can name the chunk being read and the offset of its
    // header.
    uint32_t id = 0;
    try {
        while (offset < size) {
            if (size - offset < 8) throw Damaged{"file ends inside a chunk header"};
            ChunkData header(data + offset, 8);
            id = header.U4();
            const uint32_t length = header.U4();
            // size - offset is at least 8 here, so the comparison cannot underflow or overflow,
            // whatever the 32-bit length is.
            if (length > size - offset - 8) throw Damaged{"chunk runs past the end of the file"};
            parser.Chunk(id, ChunkData(data + offset + 8, length));
            // Odd chunks carry one pad byte, so a 5-byte chunk advances 8+5+1 = 14 bytes. The
            // size_t cast keeps 8 + length from wrapping in 32 bits.
            offset += 8 + static_cast<size_t>(length) + (length & 1);
        }
        // Guarantees at least one layer, even for a file with no geometry chunks.
        if (object.layers.empty()) object.layers.emplace_back();
        // Must come before ComputeNormals, which looks up each polygon's smoothing angle through
        // polygon.surface. The failure sets its own message rather than throwing.
        if (!ResolveSurfaces(object, error)) {
            object = LightWaveObject{};
            return false;
        }
        for (LightWaveLayer& layer : object.layers) ComputeNormals(object.surfaces, layer);
    } catch (const Damaged& damaged) {
        // Damaged thrown by ComputeNormals after the walk reports the last chunk's id with the
        // offset at the end of the file.
        error = {"Damaged LightWave file", "chunk " + IdText(id) + " at byte " + std::to_string(offset) + ": " + damaged.detail};
        object = LightWaveObject{};
        return false;
    }
    return true;
}

bool ReadLightWaveObject(const std::string& path, LightWaveObject& object, LightWaveReadError& error) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadAssetFile(path, bytes, reason)) {
        object = LightWaveObject{};
        error = {"File not found!", reason};
        return false;
    }
    return ParseLightWaveObject(bytes.data(), bytes.size(), object, error);
}
