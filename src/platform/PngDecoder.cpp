#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/HalfFloat.h"
#include "platform/ImageDecoders.h"

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
    char message[256];
};

void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->size - source->offset) png_error(png, "file is truncated");
    std::memcpy(out, source->data + source->offset, count);
    source->offset += count;
}

void OnPngError(png_structp png, png_const_charp message) {
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

uint32_t ReadBigEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 | static_cast<uint32_t>(at[2]) << 8 |
           at[3];
}

// libpng allocates a chunk's declared length before reading it, and for text and other ancillary
// chunks its size limit is only a warning: a few bytes declaring a gigabyte cost a gigabyte. The
// whole file is in memory, so every chunk up to IEND is checked against the bytes that follow it.
bool ChunkLengthsFit(const uint8_t* data, size_t size, std::string& error) {
    size_t offset = 8;
    for (;;) {
        if (size - offset < 8) {
            error = "file ends inside a chunk header";
            return false;
        }
        const uint32_t length = ReadBigEndian32(data + offset);
        char type[5] = {};
        for (int i = 0; i < 4; ++i) {
            const uint8_t c = data[offset + 4 + i];
            type[i] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? static_cast<char>(c) : '?';
        }
        const uint64_t left = size - offset - 8;
        if (length > 0x7FFFFFFFu || static_cast<uint64_t>(length) + 4 > left) {
            error = std::string("chunk ") + type + " declares " + std::to_string(length) + " bytes, the file has " +
                    std::to_string(left < 4 ? 0 : left - 4) + " left";
            return false;
        }
        offset += 12 + static_cast<size_t>(length);
        if (std::memcmp(type, "IEND", 4) == 0) return true;
    }
}

// Chunks the texture has no use for are skipped unread instead of being decoded (and decompressed)
// into memory: text, profiles, palettes suggestions, calibration and the like.
void IgnoreUnusedChunks(png_structp png) {
    static const png_byte kUnused[] = "bKGD\0cHRM\0eXIf\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0tEXt\0"
                                      "tIME\0zTXt\0";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, static_cast<int>(sizeof kUnused / 5));
}

// 16-bit samples as decoded (host order, unsigned normalised) to what the layout holds: grey stays
// 16-bit, colour becomes half floats; sRGB-encoded colour channels are made linear, alpha never is.
void WidenSixteenBit(DecodedImage& image, bool srgb) {
    auto* samples = reinterpret_cast<uint16_t*>(image.pixels.data());
    const size_t count = image.pixels.size() / 2;
    if (image.layout == DecodedPixelLayout::R16) {
        if (!srgb) return;
        for (size_t i = 0; i < count; ++i)
            samples[i] = static_cast<uint16_t>(std::lround(LinearFromSrgb(samples[i] / 65535.0f) * 65535.0f));
        return;
    }
    std::vector<uint16_t> colour(65536), plain(65536);
    for (uint32_t v = 0; v < 65536; ++v) {
        plain[v] = HalfFromFloat(v / 65535.0f);
        colour[v] = srgb ? HalfFromFloat(LinearFromSrgb(v / 65535.0f)) : plain[v];
    }
    for (size_t i = 0; i < count; i += 4) {
        for (size_t c = 0; c < 3; ++c) samples[i + c] = colour[samples[i + c]];
        samples[i + 3] = plain[samples[i + 3]];
    }
}

// Everything between setjmp and a possible longjmp lives in the caller's frame, so no destructor is
// skipped when libpng bails out.
bool DecodeWithJump(png_structp png, png_infop info, PngSource& source, DecodedImage& image,
                    std::vector<png_bytep>& rows, std::string& error) {
    if (setjmp(png_jmpbuf(png))) return false;

    png_set_read_fn(png, &source, ReadFromMemory);
    png_set_user_limits(png, kMaxDecodedImageEdge, kMaxDecodedImageEdge);
    // Ancillary chunks (profiles, compressed text) must not be able to claim much memory either.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
    IgnoreUnusedChunks(png);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const uint64_t storedRow = (static_cast<uint64_t>(width) * png_get_channels(png, info) * bitDepth + 7) / 8;
    if (!DecodedSizeIsPlausible(width, height, (storedRow + 1) * height, source.size, error)) return false;

    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const bool gray = colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
    const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparency;
    // An sRGB chunk, or a gamma of exactly 1/2.2, marks the colour as sRGB-encoded. Such a file is
    // sampled as linear light whatever its colour type: 8-bit images through the sRGB texture
    // format (BGRA is the only one), 16-bit images converted here.
    png_fixed_point gamma = 0;
    const bool srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0 ||
                      (png_get_gAMA_fixed(png, info, &gamma) != 0 && gamma == 45455);
    DecodedPixelLayout layout;
    if (bitDepth == 16) {
        png_set_swap(png);
        if (gray && !alpha) {
            layout = DecodedPixelLayout::R16;
        } else {
            if (gray) png_set_gray_to_rgb(png);
            if (hasTransparency) png_set_tRNS_to_alpha(png);
            else if (!alpha) png_set_filler(png, 0xFFFF, PNG_FILLER_AFTER);
            layout = DecodedPixelLayout::Rgba16F;
        }
    } else {
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (gray && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (gray && !alpha && !srgb) {
            layout = DecodedPixelLayout::R8;
        } else {
            if (gray) png_set_gray_to_rgb(png);
            if (hasTransparency) png_set_tRNS_to_alpha(png);
            else if (!alpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
            if (srgb) png_set_bgr(png);
            layout = srgb ? DecodedPixelLayout::Bgra8Srgb : DecodedPixelLayout::Rgba8;
        }
    }
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);

    const size_t rowBytes = static_cast<size_t>(width) * DecodedBytesPerPixel(layout);
    if (png_get_rowbytes(png, info) != rowBytes) {
        error = "unexpected PNG row size after conversion";
        return false;
    }
    AllocateDecodedPixels(image, layout, width, height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + rowBytes * y;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    if (bitDepth == 16) WidenSixteenBit(image, srgb);
    return true;
}

}  // namespace

bool DecodePngImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "not a PNG file";
        return false;
    }
    std::string reason;
    if (!ChunkLengthsFit(data, size, reason)) {
        error = "PNG: " + reason;
        return false;
    }
    PngSource source{data, size, 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, OnPngError, OnPngWarning);
    if (!png) {
        error = "cannot create PNG reader";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "cannot create PNG reader";
        return false;
    }
    std::vector<png_bytep> rows;
    const bool ok = DecodeWithJump(png, info, source, image, rows, reason);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!ok) {
        error = "PNG: " + (reason.empty() ? std::string(source.message) : reason);
        image = DecodedImage{};
    }
    return ok;
}
