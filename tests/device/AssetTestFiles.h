#pragma once
// Small texture, DDS and LightWave files built by the tests themselves.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A scratch folder unique to this test process, removed when the object goes away.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);

// PNG through libpng. colorType/bitDepth as libpng names them; samples row-major, one value per
// channel (16-bit values for bit depth 16). srgb adds an sRGB chunk; transparentIndex (palette
// images) gives that palette entry alpha 0.
struct PngSpec {
    uint32_t width = 1, height = 1;
    int colorType = 2;  // RGB
    int bitDepth = 8;
    bool srgb = false;
    std::vector<uint16_t> samples;
    std::vector<uint8_t> palette;  // RGB triples for palette images
    int transparentIndex = -1;
};
std::vector<uint8_t> EncodePng(const PngSpec& spec);

// Baseline JPEG through libjpeg, quality 100. components 1 (gray), 3 (RGB) or 4 (CMYK, stored as
// given; with adobeMarker the file carries Adobe's marker, which readers take as inverted CMYK).
std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                                bool adobeMarker = true);

// TIFF through libtiff, uncompressed unless compression names another scheme (then one strip).
// sampleFormat 1 = unsigned, 3 = IEEE float. raw holds rows as stored (16-bit samples in host order);
// with planar, one plane of rows per sample after another.
std::vector<uint8_t> EncodeTiff(uint32_t width, uint32_t height, int samplesPerPixel, int bitsPerSample,
                                const std::vector<uint8_t>& raw, int sampleFormat = 1, int photometric = -1,
                                int compression = 1, bool planar = false);

// DDS header fields; with dxgiFormat set an extended header follows.
struct DdsSpec {
    uint32_t width = 4, height = 4, depth = 0, mipCount = 1;
    uint32_t fourCC = 0;               // legacy four-character code (0 = none)
    uint32_t pixelFlags = 0;           // legacy pixel-format flags besides four-CC
    uint32_t rgbBits = 0, rMask = 0, gMask = 0, bMask = 0, aMask = 0;
    uint32_t caps2 = 0;
    bool extended = false;
    uint32_t dxgiFormat = 0, dimension = 3, miscFlag = 0, arraySize = 1;
};
std::vector<uint8_t> EncodeDds(const DdsSpec& spec, const std::vector<uint8_t>& pixelData);
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// Big-endian IFF chunk writer for LWO2 files.
class LwoBuilder {
public:
    LwoBuilder& Begin(const char* id);  // starts a chunk
    LwoBuilder& End();                  // closes it (pads to even length)
    LwoBuilder& U2(uint16_t value);
    LwoBuilder& U4(uint32_t value);
    LwoBuilder& F4(float value);
    LwoBuilder& Id(const char* id);
    LwoBuilder& VX(uint32_t index, bool wide = false);
    LwoBuilder& S0(const std::string& text);
    LwoBuilder& Raw(const std::vector<uint8_t>& bytes);
    // Whole file: "FORM", length, "LWO2", chunks.
    std::vector<uint8_t> File() const;

    // Common chunks.
    LwoBuilder& Points(const std::vector<float>& xyz);
    LwoBuilder& Faces(const std::vector<std::vector<uint32_t>>& polygons);
    LwoBuilder& PolygonTags(const char* type, const std::vector<uint16_t>& tagPerPolygon);
    LwoBuilder& Tags(const std::vector<std::string>& tags);
    LwoBuilder& Surface(const std::string& name, float smoothingAngle);

private:
    std::vector<uint8_t> body_;
    size_t chunkStart_ = 0;
};

// A DirectX text mesh whose skin weights name a vertex far beyond its three: the importer crashes
// on it.
extern const char* const kCrashingDirectXMesh;
