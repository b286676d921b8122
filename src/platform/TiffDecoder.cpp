#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/HalfFloat.h"
#include "platform/ImageDecoders.h"

namespace {

struct TiffSource {
    const uint8_t* data;
    size_t size;
    uint64_t offset;
    char message[256];
};

tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
    auto* source = static_cast<TiffSource*>(handle);
    if (count <= 0 || source->offset >= source->size) return 0;
    const uint64_t available = source->size - source->offset;
    const uint64_t n = std::min<uint64_t>(available, static_cast<uint64_t>(count));
    std::memcpy(out, source->data + source->offset, n);
    source->offset += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->offset;
    else if (whence == SEEK_END) base = source->size;
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->offset = base + offset;
    return source->offset;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The first error explains the failure; libtiff's warnings (unknown tags and the like) are noise.
// libtiff reports some damage (a bad code word in a fax strip, for one) here and still
// returns success from the read, so any recorded error refuses the image.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* source = static_cast<TiffSource*>(user);
    if (source->message[0] == '\0') std::vsnprintf(source->message, sizeof source->message, format, args);
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

bool ReadGrayStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t bits, bool invert,
                    DecodedImage& image) {
    const size_t rowBytes = static_cast<size_t>(width) * (bits / 8);
    if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != rowBytes) return false;
    AllocateDecodedPixels(image, bits == 16 ? DecodedPixelLayout::R16 : DecodedPixelLayout::R8, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, image.pixels.data() + rowBytes * y, y, 0) < 0) return false;
    }
    if (invert) {
        if (bits == 8) {
            for (uint8_t& v : image.pixels) v = static_cast<uint8_t>(255 - v);
        } else {
            auto* values = reinterpret_cast<uint16_t*>(image.pixels.data());
            for (size_t i = 0; i < image.pixels.size() / 2; ++i) values[i] = static_cast<uint16_t>(65535 - values[i]);
        }
    }
    return true;
}

// 8-bit RGB or RGBA in interleaved strips, read as stored: libtiff's RGBA interface would
// premultiply unassociated alpha.
bool ReadColourStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t samples, DecodedImage& image) {
    const size_t rowBytes = static_cast<size_t>(width) * samples;
    if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != rowBytes) return false;
    std::vector<uint8_t> row(rowBytes);
    AllocateDecodedPixels(image, DecodedPixelLayout::Rgba8, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return false;
        uint8_t* out = image.pixels.data() + static_cast<size_t>(width) * 4 * y;
        for (uint32_t x = 0; x < width; ++x) {
            std::memcpy(out + 4 * x, row.data() + samples * x, 3);
            out[4 * x + 3] = samples == 4 ? row[samples * x + 3] : 0xFF;
        }
    }
    return true;
}

// 16-bit RGB, RGBA or gray-alpha in interleaved strips (host order after libtiff's swapping), as
// half floats: normal and height maps keep their precision.
bool ReadDeepColourStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t samples, bool invertGray,
                          DecodedImage& image) {
    const size_t rowSamples = static_cast<size_t>(width) * samples;
    if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != rowSamples * 2) return false;
    std::vector<uint16_t> row(rowSamples), half(65536);
    for (uint32_t v = 0; v < 65536; ++v) half[v] = HalfFromFloat(v / 65535.0f);
    AllocateDecodedPixels(image, DecodedPixelLayout::Rgba16F, width, height);
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) return false;
        auto* out = reinterpret_cast<uint16_t*>(image.pixels.data()) + static_cast<size_t>(width) * 4 * y;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const uint16_t* in = row.data() + static_cast<size_t>(samples) * x;
            if (samples == 2) {
                out[0] = out[1] = out[2] = half[invertGray ? 65535 - in[0] : in[0]];
                out[3] = half[in[1]];
            } else {
                for (int c = 0; c < 3; ++c) out[c] = half[in[c]];
                out[3] = samples == 4 ? half[in[3]] : half[65535];
            }
        }
    }
    return true;
}

}  // namespace

bool DecodeTiffImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error) {
    const bool littleEndian = size >= 4 && data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    const bool bigEndian = size >= 4 && data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    if (!littleEndian && !bigEndian) {
        error = "not a TIFF file";
        return false;
    }
    TiffSource source{data, size, 0, {}};
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), TIFFOpenOptionsFree);
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnTiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnTiffWarning, &source);
    // No single buffer inside libtiff may exceed what the largest accepted image needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedImageEdge) * kMaxDecodedImageEdge * 4);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("texture", "rm", &source, ReadProc, WriteProc, SeekProc,
                                                             CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    auto fail = [&](const std::string& reason) {
        error = "TIFF: " + (source.message[0] ? std::string(source.message) : reason);
        image = DecodedImage{};
        return false;
    };
    if (!tiff) return fail("cannot read header");
    // Success only when libtiff reported nothing along the way.
    auto done = [&](bool read) { return read && source.message[0] == '\0' ? true : fail("damaged image data"); };

    uint32_t width = 0, height = 0;
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return fail("image size missing");
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;

    std::string reason;
    const uint64_t stored = (static_cast<uint64_t>(width) * samples * bits + 7) / 8 * height;
    if (!DecodedSizeIsPlausible(width, height, stored, size, reason)) return fail(reason);
    if (sampleFormat != SAMPLEFORMAT_UINT) return fail("floating-point or signed samples have no matching texture format");

    const bool gray = samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (gray && (bits == 8 || bits == 16) && !TIFFIsTiled(tiff.get())) {
        return done(ReadGrayStrips(tiff.get(), width, height, bits, photometric == PHOTOMETRIC_MINISWHITE, image));
    }
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    if (photometric == PHOTOMETRIC_RGB && bits == 8 && (samples == 3 || samples == 4) && planar == PLANARCONFIG_CONTIG &&
        !TIFFIsTiled(tiff.get())) {
        return done(ReadColourStrips(tiff.get(), width, height, samples, image));
    }
    const bool grayAlpha = samples == 2 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (bits == 16 && (grayAlpha || (photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4))) &&
        planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff.get())) {
        return done(ReadDeepColourStrips(tiff.get(), width, height, samples, photometric == PHOTOMETRIC_MINISWHITE, image));
    }
    if (bits > 8)
        return fail(std::to_string(bits) + "-bit samples in this arrangement (tiles, planes or colour space " +
                    std::to_string(photometric) + ") have no matching texture format");

    char why[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), why)) return fail(why);
    AllocateDecodedPixels(image, DecodedPixelLayout::Rgba8, width, height);
    // Packed as A<<24 | B<<16 | G<<8 | R, i.e. R, G, B, A bytes on a little-endian host.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA raster byte order assumes little-endian");
    return done(TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(image.pixels.data()),
                                          ORIENTATION_TOPLEFT, 1) != 0);
}
