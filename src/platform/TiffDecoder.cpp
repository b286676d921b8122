/*
 * Decodes a TIFF held in memory into a DecodedImage, with libtiff reading through client callbacks
 * over a TiffSource buffer that refuse every write. DecodeTiffImage checks the byte-order
 * signature, opens with an error handler that records the first libtiff error in the source, reads
 * the size and sample tags, then picks a path. Unsigned gray, 8-bit RGB(A) and 12/16-bit
 * gray-alpha or RGB(A) stored in strips go row by row through ReadSamples and UnpackSamples; other
 * images of at most 8 bits go through libtiff's RGBA raster interface. Each read ends in done, so
 * a recorded error rejects the image even when the read reported success, and fail clears the
 * image.
 */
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

// Shared by the I/O callbacks and the error handler: the read position, and the first libtiff
// error, whose message stays empty until one arrives, which is how done and fail tell whether
// anything went wrong.
struct TiffSource {
    const uint8_t* data;
    size_t size;
    uint64_t offset;
    char message[256];
};

// Copies at most count bytes from the current offset and advances it. Example: size 100, offset
// 90, count 16 copies 10 bytes and leaves the offset at 100. Past the end, or for a non-positive
// count, it returns 0, a short read to libtiff.
tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t count) {
    auto* source = static_cast<TiffSource*>(handle);
    if (count <= 0 || source->offset >= source->size) return 0;
    const uint64_t available = source->size - source->offset;
    const uint64_t n = std::min<uint64_t>(available, static_cast<uint64_t>(count));
    std::memcpy(out, source->data + source->offset, n);
    source->offset += n;
    return static_cast<tmsize_t>(n);
}

// Returning -1 makes any write attempt fail; the handle is only ever opened for reading.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = source->offset;
    else if (whence == SEEK_END) base = source->size;
    // Refuses a target that would wrap around 2^64. A position beyond size is accepted; reads from
    // it then return 0.
    if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
    source->offset = base + offset;
    return source->offset;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return static_cast<TiffSource*>(handle)->size; }
// Returning 0 means no mapping is offered, so all data comes through ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// The first error explains the failure; libtiff's warnings (unknown tags and the like) are noise.
// libtiff reports some damage (a bad code word in a fax strip, for one) here and still
// returns success from the read, so any recorded error refuses the image.
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* source = static_cast<TiffSource*>(user);
    // Only the first error is kept, so later follow-on errors cannot replace the one that explains
    // the failure; vsnprintf truncates it to 255 characters.
    if (source->message[0] == '\0') std::vsnprintf(source->message, sizeof source->message, format, args);
    return 1;
}

int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Lets unique_ptr close the handle on every return from DecodeTiffImage, fail included.
struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

// Unpacks one stored row of `count` samples of 8, 12 or 16 bits (16-bit ones in host order after
// libtiff's swapping; 12-bit ones packed most significant bit first).
void UnpackSamples(const uint8_t* row, uint16_t bits, size_t count, uint16_t* out) {
    if (bits == 8) {
        for (size_t i = 0; i < count; ++i) out[i] = row[i];
    } else if (bits == 16) {
        // Two bytes a sample copied as they are, relying on libtiff having already swapped them to
        // host order.
        std::memcpy(out, row, count * 2);
    } else {
        for (size_t i = 0; i < count; ++i) {
            // 12-bit samples pair up in three bytes: bytes AB CD EF give sample 0 = ABC (i=0,
            // p=row) and sample 1 = DEF (i=1, p=row+1).
            const uint8_t* p = row + i * 3 / 2;
            out[i] = static_cast<uint16_t>(i % 2 == 0 ? (p[0] << 4) | (p[1] >> 4) : ((p[0] & 0x0F) << 8) | p[1]);
        }
    }
}

// Reads every strip row of every plane (one plane when the samples are interleaved), plane by
// plane so that a compressed strip is decoded once, and hands each row's samples to `put` as
// (row, first sample, values, samples a pixel).
template <typename Put>
bool ReadSamples(TIFF* tiff, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, bool planar,
                 const Put& put) {
    // Planar data holds one sample per pixel in each plane, so a row has width values;
    // interleaved, width × samples.
    const uint16_t perPixel = planar ? 1 : samples;
    const size_t count = static_cast<size_t>(width) * perPixel;
    // Rounds bits up to whole bytes: three 12-bit gray pixels are 36 bits, so 5 bytes.
    const size_t rowBytes = (count * bits + 7) / 8;
    // UnpackSamples assumes exactly this layout, so a scanline of any other size is refused rather
    // than misread.
    if (static_cast<uint64_t>(TIFFScanlineSize64(tiff)) != rowBytes) return false;
    std::vector<uint8_t> row(rowBytes + 1);
    std::vector<uint16_t> values(count);
    for (uint16_t plane = 0; plane < (planar ? samples : 1); ++plane) {
        for (uint32_t y = 0; y < height; ++y) {
            // A negative result is a read error and stops the whole decode.
            if (TIFFReadScanline(tiff, row.data(), y, plane) < 0) return false;
            UnpackSamples(row.data(), bits, count, values.data());
            // The plane index doubles as the first channel: 0 when interleaved, where perPixel
            // covers all samples.
            put(y, plane, values.data(), perPixel);
        }
    }
    return true;
}

// One 8-, 12- or 16-bit channel; 12-bit values are widened to the nearest 16-bit ones.
bool ReadGrayStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t bits, bool invert,
                    DecodedImage& image) {
    // 255, 4095 or 65535 for 8, 12 or 16 bits.
    const uint32_t maxValue = (1u << bits) - 1;
    // 12-bit data is stored in the 16-bit layout after widening.
    AllocateDecodedPixels(image, bits == 8 ? DecodedPixelLayout::R8 : DecodedPixelLayout::R16, width, height);
    return ReadSamples(tiff, width, height, 1, bits, false, [&](uint32_t y, uint16_t, const uint16_t* v, uint16_t) {
        for (uint32_t x = 0; x < width; ++x) {
            // In min-is-white data 0 means white, so values are mirrored around maxValue.
            const uint32_t value = invert ? maxValue - v[x] : v[x];
            const size_t at = static_cast<size_t>(y) * width + x;
            if (bits == 8) image.pixels[at] = static_cast<uint8_t>(value);
            else {
                // Rounded scaling of 12-bit values: 4095 becomes 65535 and 2048 becomes
                // (2048·65535 + 2047) / 4095 = 32776.
                const uint16_t wide = static_cast<uint16_t>(bits == 16 ? value : (value * 65535 + maxValue / 2) / maxValue);
                // The byte buffer is written through memcpy, keeping the host-order value without
                // a 16-bit store into it.
                std::memcpy(image.pixels.data() + at * 2, &wide, 2);
            }
        }
    });
}

// 8-bit RGB or RGBA, interleaved or in planes, read as stored: libtiff's RGBA interface would
// premultiply unassociated alpha.
bool ReadColourStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t samples, bool planar, DecodedImage& image) {
    AllocateDecodedPixels(image, DecodedPixelLayout::Rgba8, width, height);
    if (samples == 3)
        for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
    return ReadSamples(tiff, width, height, samples, 8, planar,
                       [&](uint32_t y, uint16_t first, const uint16_t* v, uint16_t perPixel) {
                           uint8_t* out = image.pixels.data() + static_cast<size_t>(width) * 4 * y;
                           for (uint32_t x = 0; x < width; ++x)
                               for (uint16_t k = 0; k < perPixel; ++k)
                                   out[4 * x + first + k] = static_cast<uint8_t>(v[perPixel * x + k]);
                       });
}

// 12- or 16-bit RGB, RGBA or gray-alpha, interleaved or in planes, as half floats: normal and
// height maps keep their precision. A value v of n bits is v / (2^n - 1).
bool ReadDeepColourStrips(TIFF* tiff, uint32_t width, uint32_t height, uint16_t samples, uint16_t bits, bool planar,
                          bool invertGray, DecodedImage& image) {
    const uint32_t maxValue = (1u << bits) - 1;
    std::vector<uint16_t> half(maxValue + 1);
    // A lookup table from every possible value to its half float: 4096 entries for 12 bits, 65536
    // for 16.
    for (uint32_t v = 0; v <= maxValue; ++v) half[v] = HalfFromFloat(static_cast<float>(v) / static_cast<float>(maxValue));
    AllocateDecodedPixels(image, DecodedPixelLayout::Rgba16F, width, height);
    auto* pixels = reinterpret_cast<uint16_t*>(image.pixels.data());
    if (samples == 3)
        for (size_t i = 3; i < image.pixels.size() / 2; i += 4) pixels[i] = half[maxValue];
    return ReadSamples(tiff, width, height, samples, bits, planar,
                       [&](uint32_t y, uint16_t first, const uint16_t* v, uint16_t perPixel) {
                           uint16_t* out = pixels + static_cast<size_t>(width) * 4 * y;
                           for (uint32_t x = 0; x < width; ++x, out += 4) {
                               for (uint16_t k = 0; k < perPixel; ++k) {
                                   const uint16_t sample = static_cast<uint16_t>(first + k);
                                   const uint16_t value = v[perPixel * x + k];
                                   // For gray-alpha, sample 0 fills R, G and B (mirrored for
                                   // min-is-white) and sample 1 goes to alpha; for RGB(A) the
                                   // sample index is the channel.
                                   if (samples == 2 && sample == 0)
                                       out[0] = out[1] = out[2] = half[invertGray ? maxValue - value : value];
                                   else
                                       out[samples == 2 ? 3 : sample] = half[value];
                               }
                           }
                       });
}

}  // namespace

bool DecodeTiffImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error) {
    // "II" or "MM" sets the byte order; the following 16-bit value, in that order, is 42 for
    // classic TIFF or 43 for BigTIFF.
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
    // Mode "rm" opens for reading with memory mapping disabled; "texture" is the name libtiff puts
    // in its messages.
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("texture", "rm", &source, ReadProc, WriteProc, SeekProc,
                                                             CloseProc, SizeProc, MapProc, UnmapProc, options.get()));
    auto fail = [&](const std::string& reason) {
        // libtiff's own recorded error, when there is one, explains more than the caller's reason;
        // the image is reset so no partly decoded pixels reach the caller.
        error = "TIFF: " + (source.message[0] ? std::string(source.message) : reason);
        image = DecodedImage{};
        return false;
    };
    if (!tiff) return fail("cannot read header");
    // Success only when libtiff reported nothing along the way.
    auto done = [&](bool read) { return read && source.message[0] == '\0' ? true : fail("damaged image data"); };

    uint32_t width = 0, height = 0;
    // Photometric has no libtiff default, so an absent tag is treated as min-is-black.
    uint16_t samples = 1, bits = 1, photometric = PHOTOMETRIC_MINISBLACK, sampleFormat = SAMPLEFORMAT_UINT;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return fail("image size missing");
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISBLACK;

    std::string reason;
    // Bytes the pixels occupy uncompressed, rows rounded to whole bytes: 1000 wide, 3 samples, 8
    // bits gives 3000 per row, times height; DecodedSizeIsPlausible judges it against the input
    // size.
    const uint64_t stored = (static_cast<uint64_t>(width) * samples * bits + 7) / 8 * height;
    if (!DecodedSizeIsPlausible(width, height, stored, size, reason)) return fail(reason);
    if (sampleFormat != SAMPLEFORMAT_UINT) return fail("floating-point or signed samples have no matching texture format");

    uint16_t planarConfig = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planarConfig);
    const bool planar = planarConfig == PLANARCONFIG_SEPARATE && samples > 1;
    // The strip readers use TIFFReadScanline, which does not read tiled images; tiled ones fall
    // through to the RGBA path or, above 8 bits, fail.
    const bool strips = !TIFFIsTiled(tiff.get());
    const bool gray = samples == 1 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if (gray && (bits == 8 || bits == 12 || bits == 16) && strips) {
        return done(ReadGrayStrips(tiff.get(), width, height, bits, photometric == PHOTOMETRIC_MINISWHITE, image));
    }
    const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
    if (rgb && bits == 8 && strips) {
        return done(ReadColourStrips(tiff.get(), width, height, samples, planar, image));
    }
    const bool grayAlpha = samples == 2 && (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    if ((bits == 12 || bits == 16) && (grayAlpha || rgb) && strips) {
        return done(ReadDeepColourStrips(tiff.get(), width, height, samples, bits, planar,
                                         photometric == PHOTOMETRIC_MINISWHITE, image));
    }
    // What remains goes through the RGBA raster, which delivers only 8 bits a channel.
    if (bits > 8)
        return fail(std::to_string(bits) + "-bit samples in this arrangement (tiles or colour space " +
                    std::to_string(photometric) + ") have no matching texture format");

    char why[1024] = {};
    // libtiff writes its refusal reason into why, which it expects to hold 1024 characters.
    if (!TIFFRGBAImageOK(tiff.get(), why)) return fail(why);
    AllocateDecodedPixels(image, DecodedPixelLayout::Rgba8, width, height);
    // Packed as A<<24 | B<<16 | G<<8 | R, i.e. R, G, B, A bytes on a little-endian host.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA raster byte order assumes little-endian");
    // ORIENTATION_TOPLEFT makes row 0 the top row; the final 1 stops at the first error.
    return done(TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(image.pixels.data()),
                                          ORIENTATION_TOPLEFT, 1) != 0);
}
