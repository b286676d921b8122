/*
 * Builds small image, texture and LightWave files in memory so tests can feed exact bytes to
 * readers and tools. PNG, JPEG and TIFF go through libpng, libjpeg and libtiff. DDS headers and
 * LWO2 chunks are laid out by hand: DDS little-endian through PutU32, and LWO big-endian through
 * LwoBuilder. ScratchFolder, WriteBytes and ReadBytes move these bytes to and from disk, and
 * EncodeTiff also relies on ReadBytes because libtiff writes only to a file. LwoBuilder gathers
 * chunk bytes in body_, and File wraps whatever has been appended so far in the FORM header.
 */
#include "AssetTestFiles.h"

#include <cstdio>  // jpeglib.h needs FILE first

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

// The folder name depends only on the process id, so every ScratchFolder in one process maps to
// the same path; create_directories accepts a folder that already exists.
ScratchFolder::ScratchFolder() {
    path_ = std::filesystem::temp_directory_path() / ("quolm-assets-" + std::to_string(getpid()));
    std::filesystem::create_directories(path_);
}

// Uses the error_code overload of remove_all so a failed cleanup neither throws from the
// destructor nor stops the test.
ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Opens in the default truncating mode, so an existing file is replaced; the stream reports no
// errors to the caller.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as an empty vector, since the iterator starts at end of
// stream.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

namespace {
// libpng write callback: the io pointer is the output vector registered in EncodePng, and each
// block of encoded bytes is appended in order.
void AppendToVector(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Nothing is buffered outside the vector, so flushing has nothing to do.
void NoFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> EncodePng(const PngSpec& spec) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back to this point, so setjmp must run before any call that
    // can fail; the failure then becomes an exception.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("png encode failed");
    // Routes the encoded output into out through AppendToVector instead of a FILE.
    png_set_write_fn(png, &out, AppendToVector, NoFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    if (spec.colorType == PNG_COLOR_TYPE_PALETTE) {
        // Builds palette entries from RGB triples; one or two trailing bytes that do not form a
        // full triple are ignored.
        for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
            palette.push_back({spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        if (spec.transparentIndex >= 0) {
            // The tRNS alpha table covers entries 0 through transparentIndex, all opaque except
            // the chosen one; index 2 gives {255, 255, 0}.
            std::vector<png_byte> alpha(spec.transparentIndex + 1, 255);
            alpha[spec.transparentIndex] = 0;
            png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        }
    }
    if (spec.srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Palette and gray images carry one sample per pixel, which the default branch covers.
    int channels = 1;
    switch (spec.colorType) {
        case PNG_COLOR_TYPE_RGB: channels = 3; break;
        case PNG_COLOR_TYPE_RGBA: channels = 4; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        default: channels = 1;
    }
    // samples must hold width * height * channels values; row y starts at y * perRow.
    const size_t perRow = static_cast<size_t>(spec.width) * channels;
    // libpng sizes this from the header, so it fits packed sub-byte rows and two-byte 16-bit
    // samples alike.
    std::vector<uint8_t> row(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < spec.height; ++y) {
        // Cleared for each row because the packing branch below ORs bits in rather than assigning
        // them.
        std::fill(row.begin(), row.end(), 0);
        for (size_t i = 0; i < perRow; ++i) {
            const uint16_t value = spec.samples[y * perRow + i];
            // 16-bit samples are stored big-endian, high byte first.
            if (spec.bitDepth == 16) {
                row[2 * i] = static_cast<uint8_t>(value >> 8);
                row[2 * i + 1] = static_cast<uint8_t>(value);
            } else if (spec.bitDepth == 8) {
                row[i] = static_cast<uint8_t>(value);
            } else {
                // Packs samples most significant bits first. At depth 4, sample 2 lands in the
                // high nibble of byte 1 (shift 4) and sample 3 in its low nibble (shift 0). Values
                // wider than the depth spill into neighbouring samples.
                const int bits = spec.bitDepth;
                const size_t bit = i * bits;
                row[bit / 8] |= static_cast<uint8_t>(value << (8 - bits - bit % 8));
            }
        }
        png_write_row(png, row.data());
    }
    // out holds the complete stream only after this call, which must come before the structs are
    // freed.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<uint8_t> EncodeJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                                bool adobeMarker) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // libjpeg's standard error manager ends the process on a fatal error instead of returning.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer itself; size holds the final length after
    // jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // in_color_space must be set before jpeg_set_defaults, which derives the output colour space
    // and markers from it. Any component count other than 1 or 4 is treated as RGB.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Set after jpeg_set_defaults, which would otherwise decide the Adobe marker for CMYK on its
    // own.
    if (components == 4) cinfo.write_Adobe_marker = adobeMarker ? TRUE : FALSE;
    // Quality 100 with baseline forced keeps the quantization table values within baseline limits.
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        // Rows are tightly packed at width * components bytes each; the cast only drops const.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(cinfo.next_scanline) * width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out before buffer, allocated by libjpeg, is released with free.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

std::vector<uint8_t> EncodeTiff(uint32_t width, uint32_t height, int samplesPerPixel, int bitsPerSample,
                                const std::vector<uint8_t>& raw, int sampleFormat, int photometric, int compression,
                                bool planar) {
    // mkstemp replaces the X's and creates the file; the descriptor is closed at once because
    // libtiff reopens the file by name.
    char name[] = "/tmp/quolm-tiff-XXXXXX";
    const int fd = mkstemp(name);
    close(fd);
    TIFF* tiff = TIFFOpen(name, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // A negative photometric picks RGB for three or more samples and min-is-black otherwise.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 photometric >= 0 ? photometric : (samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    // Two or four samples mean the last one is alpha, marked as unassociated.
    if (samplesPerPixel == 4 || samplesPerPixel == 2) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Uncompressed images get one row per strip; compressed ones put the whole image in a single
    // strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, compression == COMPRESSION_NONE ? 1u : height);
    const int planes = planar ? samplesPerPixel : 1;
    // Bytes per stored row in one plane, rounded up. Width 3 at 16 bits gives 18 bytes when 3
    // samples are contiguous, or 6 bytes per plane when planar.
    const size_t rowBytes = (static_cast<size_t>(width) * (samplesPerPixel / planes) * bitsPerSample + 7) / 8;
    // Planar data is read plane after plane: row y of plane p starts at rowBytes * (y + p *
    // height), so raw must hold planes * height rows.
    for (int plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < height; ++y)
            TIFFWriteScanline(tiff, const_cast<uint8_t*>(raw.data() + rowBytes * (y + size_t(plane) * height)), y,
                              static_cast<uint16_t>(plane));
    TIFFClose(tiff);
    // Read back only after TIFFClose has completed the file, then the temporary file is removed.
    std::vector<uint8_t> bytes = ReadBytes(name);
    std::remove(name);
    return bytes;
}

namespace {
// Writes value little-endian at byte offset at; the vector must already be large enough.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

std::vector<uint8_t> EncodeDds(const DdsSpec& spec, const std::vector<uint8_t>& pixelData) {
    // 128 bytes cover the 4-byte magic plus the 124-byte header whose size is written at offset 4.
    // The extended header adds 20 bytes, of which the last four stay zero.
    std::vector<uint8_t> out(128 + (spec.extended ? 20 : 0), 0);
    std::memcpy(out.data(), "DDS ", 4);
    PutU32(out, 4, 124);
    // The 0x20000 bit is added only when more than one mip is announced.
    PutU32(out, 8, 0x1007 | (spec.mipCount > 1 ? 0x20000 : 0));
    PutU32(out, 12, spec.height);
    PutU32(out, 16, spec.width);
    PutU32(out, 24, spec.depth);
    PutU32(out, 28, spec.mipCount);
    PutU32(out, 76, 32);
    // An extended header always announces itself with the DX10 code, so spec.fourCC is ignored in
    // that case.
    const uint32_t fourCC = spec.extended ? MakeFourCC('D', 'X', '1', '0') : spec.fourCC;
    // Bit 0x4 is set on top of pixelFlags whenever a four-character code is present.
    PutU32(out, 80, spec.pixelFlags | (fourCC ? 0x4 : 0));
    PutU32(out, 84, fourCC);
    PutU32(out, 88, spec.rgbBits);
    PutU32(out, 92, spec.rMask);
    PutU32(out, 96, spec.gMask);
    PutU32(out, 100, spec.bMask);
    PutU32(out, 104, spec.aMask);
    PutU32(out, 108, 0x1000);
    PutU32(out, 112, spec.caps2);
    if (spec.extended) {
        PutU32(out, 128, spec.dxgiFormat);
        PutU32(out, 132, spec.dimension);
        PutU32(out, 136, spec.miscFlag);
        PutU32(out, 140, spec.arraySize);
    }
    // Pixel data is appended unchecked, so tests can pair a header with too little or too much
    // data.
    out.insert(out.end(), pixelData.begin(), pixelData.end());
    return out;
}

// Writes the chunk id and a zero length placeholder, and chunkStart_ records where that
// placeholder sits. Only one chunk can be open at a time, since a second Begin moves chunkStart_.
LwoBuilder& LwoBuilder::Begin(const char* id) {
    Id(id);
    chunkStart_ = body_.size();
    return U4(0);
}

LwoBuilder& LwoBuilder::End() {
    // The length counts bytes after the 4-byte length field and is written big-endian over the
    // placeholder. An odd length gets one zero pad byte that the length leaves out.
    const size_t length = body_.size() - chunkStart_ - 4;
    for (int i = 0; i < 4; ++i) body_[chunkStart_ + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    if (length % 2) body_.push_back(0);
    return *this;
}

LwoBuilder& LwoBuilder::U2(uint16_t value) {
    body_.push_back(static_cast<uint8_t>(value >> 8));
    body_.push_back(static_cast<uint8_t>(value));
    return *this;
}

LwoBuilder& LwoBuilder::U4(uint32_t value) {
    for (int i = 0; i < 4; ++i) body_.push_back(static_cast<uint8_t>(value >> (24 - 8 * i)));
    return *this;
}

// Copies the float's bit pattern and writes it big-endian like any 32-bit value.
LwoBuilder& LwoBuilder::F4(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return U4(bits);
}

// Copies exactly four bytes, so id must point to at least four readable characters.
LwoBuilder& LwoBuilder::Id(const char* id) {
    body_.insert(body_.end(), id, id + 4);
    return *this;
}

LwoBuilder& LwoBuilder::VX(uint32_t index, bool wide) {
    // Indices below 0xFF00 take two bytes. Larger ones, or any index when wide is set, take four
    // bytes with 0xFF in the top byte, so 70000 becomes 0xFF011170.
    if (wide || index >= 0xFF00) return U4(0xFF000000u | index);
    return U2(static_cast<uint16_t>(index));
}

// Writes the text and its terminator, padded to an even count: "Default" takes 8 bytes and an
// empty string takes 2.
LwoBuilder& LwoBuilder::S0(const std::string& text) {
    body_.insert(body_.end(), text.begin(), text.end());
    body_.push_back(0);
    if ((text.size() + 1) % 2) body_.push_back(0);
    return *this;
}

LwoBuilder& LwoBuilder::Raw(const std::vector<uint8_t>& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
}

std::vector<uint8_t> LwoBuilder::File() const {
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'L', 'W', 'O', '2'};
    // The FORM length covers the "LWO2" id plus the body, not the 8 bytes of "FORM" and the length
    // field itself.
    const uint32_t length = static_cast<uint32_t>(body_.size() + 4);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

// Three floats per point are expected; the count is not checked.
LwoBuilder& LwoBuilder::Points(const std::vector<float>& xyz) {
    Begin("PNTS");
    for (float value : xyz) F4(value);
    return End();
}

LwoBuilder& LwoBuilder::Faces(const std::vector<std::vector<uint32_t>>& polygons) {
    // POLS with polygon type FACE; each polygon is a 16-bit vertex count followed by its indices.
    Begin("POLS").Id("FACE");
    for (const auto& polygon : polygons) {
        U2(static_cast<uint16_t>(polygon.size()));
        for (uint32_t index : polygon) VX(index);
    }
    return End();
}

LwoBuilder& LwoBuilder::PolygonTags(const char* type, const std::vector<uint16_t>& tagPerPolygon) {
    Begin("PTAG").Id(type);
    // Each entry pairs polygon index i with its tag, so tags follow polygon order.
    for (size_t i = 0; i < tagPerPolygon.size(); ++i) VX(static_cast<uint32_t>(i)).U2(tagPerPolygon[i]);
    return End();
}

LwoBuilder& LwoBuilder::Tags(const std::vector<std::string>& tags) {
    Begin("TAGS");
    for (const std::string& tag : tags) S0(tag);
    return End();
}

LwoBuilder& LwoBuilder::Surface(const std::string& name, float smoothingAngle) {
    // The surface name is followed by an empty source name of two bytes.
    Begin("SURF").S0(name).S0("");
    // Sub-chunks inside SURF carry 2-byte lengths written by hand. COLR holds three floats and a
    // 16-bit envelope, 12 + 2 = 14 bytes, here set to white. SMAN holds one float of 4 bytes.
    Id("COLR").U2(14).F4(1).F4(1).F4(1).U2(0);
    Id("SMAN").U2(4).F4(smoothingAngle);
    return End();
}

const char* const kCrashingDirectXMesh =
    "xof 0303txt 0032\n"
    "Frame Root {\n"
    "  FrameTransformMatrix { 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; }\n"
    "  Mesh Tri {\n"
    "    3;\n"
    "    0.0;0.0;0.0;,\n"
    "    1.0;0.0;0.0;,\n"
    "    0.0;1.0;0.0;;\n"
    "    1;\n"
    "    3;0,1,2;;\n"
    "    XSkinMeshHeader { 1; 1; 1; }\n"
    "    SkinWeights {\n"
    "      \"Root\";\n"
    "      2;\n"
    "      1, 40000000;\n"
    "      1.0, 1.0;\n"
    "      1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, 0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;;\n"
    "    }\n"
    "  }\n"
    "}\n";
