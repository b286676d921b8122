/*
 * Decodes a DDS file held in memory into a TextureImage. After the header checks, a SourceFormat
 * is chosen from the extended header's format number or from the legacy pixel-format block. Image
 * size, mip count and the bytes the file must hold are validated before anything is allocated.
 * Pixel data, stored slice by slice with each slice's mips in order, is then copied as is or
 * widened to four bytes per texel.
 */
#include "device/assets/DdsReader.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs the first character into the lowest byte, so a code read from the file with ReadU32
// compares equal to the literal.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

constexpr size_t kHeaderBytes = 128;  // magic and the 124-byte header
constexpr size_t kExtendedHeaderBytes = 20;
constexpr uint32_t kMaxEdge = 16384;

// Header flags and capability bits.
constexpr uint32_t kPixelFormatAlphaPixels = 0x1;
constexpr uint32_t kPixelFormatFourCC = 0x4;
constexpr uint32_t kPixelFormatRgb = 0x40;
constexpr uint32_t kPixelFormatLuminance = 0x20000;
constexpr uint32_t kCaps2Cubemap = 0x200;
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;
// Unknown: writers that leave the extended header zeroed; the main header gives the shape.
constexpr uint32_t kResourceDimensionUnknown = 0;
constexpr uint32_t kResourceDimension1D = 2;
constexpr uint32_t kResourceDimension2D = 3;
constexpr uint32_t kResourceDimension3D = 4;
constexpr uint32_t kMiscTextureCube = 0x4;

// How stored texels become texture texels.
enum class Conversion { None, OpaqueAlpha32, Bgr24ToBgra, RgbaToBgra };

struct SourceFormat {
    uint32_t code = 0;         // engine format code after conversion, 0 = unsupported
    Conversion conversion = Conversion::None;
    // storedTexelBytes is how far the stored data advances per texel. The converted side is always
    // four bytes.
    uint32_t storedTexelBytes = 0;  // for converted formats: bytes per stored texel
};

// Maps the extended header's numeric format to an engine code. Most formats are kept as stored;
// three numbers need a conversion on load.
SourceFormat FromDxgiFormat(uint32_t dxgi) {
    using namespace FormatCode;
    switch (dxgi) {
        case 2: return {RGBA32F};
        case 10: return {RGBA16F};
        case 13: return {RGBA16Snorm};
        case 16: return {RG32F};
        case 28: return {RGBA8};
        case 29: return {BGRA8Srgb, Conversion::RgbaToBgra, 4};
        case 34: return {RG16F};
        case 41: return {R32F};
        case 56: return {R16};
        case 59: return {R16Sint};
        case 61: return {R8};
        case 71: return {BC1};
        case 72: return {BC1Srgb};
        case 74: return {BC2};
        case 75: return {BC2Srgb};
        case 77: return {BC3};
        case 78: return {BC3Srgb};
        case 87: return {BGRA8};
        case 88: return {BGRA8, Conversion::OpaqueAlpha32, 4};
        case 91: return {BGRA8Srgb};
        case 93: return {BGRA8Srgb, Conversion::OpaqueAlpha32, 4};
        default: return {};
    }
}

uint32_t ReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Reads the legacy pixel-format block at fixed offsets: flags, four-character code, bit count and
// the four channel masks.
SourceFormat FromLegacyPixelFormat(const uint8_t* pixelFormat) {
    using namespace FormatCode;
    const uint32_t flags = ReadU32(pixelFormat + 4);
    const uint32_t fourCC = ReadU32(pixelFormat + 8);
    const uint32_t bits = ReadU32(pixelFormat + 12);
    const uint32_t r = ReadU32(pixelFormat + 16), g = ReadU32(pixelFormat + 20), b = ReadU32(pixelFormat + 24),
                   a = ReadU32(pixelFormat + 28);
    if (flags & kPixelFormatFourCC) {
        switch (fourCC) {
            case FourCC('D', 'X', 'T', '1'): return {BC1};
            case FourCC('D', 'X', 'T', '2'):
            case FourCC('D', 'X', 'T', '3'): return {BC2};
            case FourCC('D', 'X', 'T', '4'):
            case FourCC('D', 'X', 'T', '5'): return {BC3};
            // Direct3D 9 format numbers stored in the four-character code.
            case 110: return {RGBA16Snorm};
            case 112: return {RG16F};
            case 113: return {RGBA16F};
            case 114: return {R32F};
            case 115: return {RG32F};
            case 116: return {RGBA32F};
            default: return {};
        }
    }
    const bool alpha = (flags & kPixelFormatAlphaPixels) != 0;
    if (flags & kPixelFormatRgb) {
        // Masks are bit positions in a little-endian word. Red at 0xFF0000 therefore means the
        // bytes lie in memory as blue, green, red, then the fourth byte.
        if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
            // The fourth byte is kept as alpha only when the alpha flag is set and its mask covers
            // it. Otherwise it is overwritten with 0xFF.
            if (alpha && a == 0xFF000000) return {BGRA8};
            return {BGRA8, Conversion::OpaqueAlpha32, 4};
        }
        if (bits == 32 && r == 0xFF && g == 0xFF00 && b == 0xFF0000) {
            if (alpha && a == 0xFF000000) return {RGBA8};
            return {RGBA8, Conversion::OpaqueAlpha32, 4};
        }
        if (bits == 24 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return {BGRA8, Conversion::Bgr24ToBgra, 3};
        return {};
    }
    // Luminance is accepted only without alpha, as a single 8-bit or 16-bit channel.
    if ((flags & kPixelFormatLuminance) && !alpha) {
        if (bits == 8 && r == 0xFF) return {R8};
        if (bits == 16 && r == 0xFFFF) return {R16};
    }
    return {};
}

// Writes four bytes per texel whatever the conversion, while in advances by the stored size. For
// example, with RgbaToBgra the bytes 10, 20, 30, 40 become 30, 20, 10, 40.
void ConvertTexels(Conversion conversion, const uint8_t* in, uint64_t texels, uint8_t* out) {
    for (uint64_t i = 0; i < texels; ++i) {
        switch (conversion) {
            case Conversion::OpaqueAlpha32:
                std::memcpy(out, in, 3);
                out[3] = 0xFF;
                in += 4;
                break;
            case Conversion::Bgr24ToBgra:
                std::memcpy(out, in, 3);
                out[3] = 0xFF;
                in += 3;
                break;
            case Conversion::RgbaToBgra:
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                out[3] = in[3];
                in += 4;
                break;
            case Conversion::None: break;
        }
        out += 4;
    }
}

bool Fail(std::string& error, const std::string& reason) {
    error = "DDS: " + reason;
    return false;
}

}  // namespace

bool ReadDdsTexture(const uint8_t* data, size_t size, TextureImage& texture, std::string& error) {
    // The size check covers the magic and the fixed header, so every read below offset 128 is in
    // range.
    if (size < kHeaderBytes || ReadU32(data) != FourCC('D', 'D', 'S', ' ')) return Fail(error, "not a DDS file");
    const uint8_t* header = data + 4;
    // The header's own size field and its pixel-format block's size field must hold their fixed
    // values.
    if (ReadU32(header) != 124 || ReadU32(header + 72) != 32) return Fail(error, "damaged header");
    const uint32_t height = ReadU32(header + 8);
    const uint32_t width = ReadU32(header + 12);
    const uint32_t depth = ReadU32(header + 20);
    uint32_t mipCount = ReadU32(header + 24);
    const uint8_t* pixelFormat = header + 72;
    const uint32_t caps2 = ReadU32(header + 108);

    SourceFormat format;
    uint32_t slices = 1;
    size_t dataOffset = kHeaderBytes;
    // A DX10 four-character code means an extended header follows the fixed one and supplies the
    // format, dimension and array size.
    const bool extended = (ReadU32(pixelFormat + 4) & kPixelFormatFourCC) && ReadU32(pixelFormat + 8) == FourCC('D', 'X', '1', '0');
    if (extended) {
        if (size < kHeaderBytes + kExtendedHeaderBytes) return Fail(error, "file ends inside the extended header");
        const uint8_t* extension = data + kHeaderBytes;
        const uint32_t dxgiFormat = ReadU32(extension);
        const uint32_t dimension = ReadU32(extension + 4);
        const uint32_t misc = ReadU32(extension + 8);
        // Many writers leave the array size 0 for a single texture.
        const uint32_t arraySize = std::max<uint32_t>(ReadU32(extension + 12), 1);
        // An unknown dimension is treated like 2-D. A 1-D texture is accepted only with a height
        // of at most 1.
        if (dimension == kResourceDimension1D) {
            if (height > 1) return Fail(error, "1-D texture with a height of " + std::to_string(height));
        } else if (dimension == kResourceDimension3D) {
            return Fail(error, "volume textures are not supported");
        } else if (dimension != kResourceDimension2D && dimension != kResourceDimensionUnknown) {
            return Fail(error, "unknown resource dimension " + std::to_string(dimension));
        }
        if (arraySize != 1)
            return Fail(error, "texture arrays are not supported (array size " + std::to_string(arraySize) + ")");
        // Extended files mark cube maps with a misc flag, and no per-face bits are checked for
        // them.
        if (misc & kMiscTextureCube) slices = 6;
        format = FromDxgiFormat(dxgiFormat);
        if (format.code == 0) return Fail(error, "pixel format " + std::to_string(dxgiFormat) + " has no matching texture format");
        dataOffset += kExtendedHeaderBytes;
    } else {
        if ((caps2 & kCaps2Volume) && depth > 1) return Fail(error, "volume textures are not supported");
        // Legacy cube maps must set every face bit; a partial set is rejected.
        if (caps2 & kCaps2Cubemap) {
            if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) return Fail(error, "cube map without all six faces");
            slices = 6;
        }
        format = FromLegacyPixelFormat(pixelFormat);
        if (format.code == 0) return Fail(error, "pixel format has no matching texture format");
    }
    // Extended files are also rejected when the main header's caps mark a volume with a depth
    // above 1.
    if (extended && (caps2 & kCaps2Volume) && depth > 1) return Fail(error, "volume textures are not supported");

    // A height of 0 is read as 1 only in extended files, so a 1-D texture becomes a one-row image.
    const uint32_t imageHeight = height == 0 && extended ? 1 : height;
    if (width == 0 || imageHeight == 0 || width > kMaxEdge || imageHeight > kMaxEdge)
        return Fail(error, "image size " + std::to_string(width) + "x" + std::to_string(height) + " out of range");
    if (slices == 6 && width != imageHeight) return Fail(error, "cube map faces are not square");
    if (mipCount == 0) mipCount = 1;
    if (mipCount > FullMipCount(width, imageHeight)) return Fail(error, "more mip levels than the image size allows");

    // Stored bytes per slice, in the file's own texel size.
    uint64_t storedSlice = 0;
    // These are two per-slice totals: storedSlice is what the file holds and convertedSlice is
    // what the texture will hold. For example, a 4x4 24-bit BGR image with one mip stores 4*4*3 =
    // 48 bytes, while convertedSlice takes the BGRA8 size from MipLevelBytes.
    uint64_t convertedSlice = 0;
    for (uint32_t mip = 0; mip < mipCount; ++mip) {
        const uint64_t converted = MipLevelBytes(format.code, width, imageHeight, mip);
        convertedSlice += converted;
        storedSlice += format.conversion == Conversion::None
                           ? converted
                           : static_cast<uint64_t>(MipExtent(width, mip)) * MipExtent(imageHeight, mip) * format.storedTexelBytes;
    }
    // Cube maps hold six slices back to back, so the requirement is the slice total times the
    // slice count.
    const uint64_t storedTotal = storedSlice * slices;
    // size is at least dataOffset here, so the subtraction cannot wrap. Bytes beyond the
    // requirement are ignored.
    if (storedTotal > size - dataOffset)
        return Fail(error, "file holds " + std::to_string(size - dataOffset) + " bytes of pixel data, the header needs " +
                               std::to_string(storedTotal));

    // texture is first written here, after every check has passed, so a rejected file leaves it
    // untouched.
    texture = TextureImage{};
    texture.formatCode = format.code;
    texture.width = width;
    texture.height = imageHeight;
    texture.arraySize = slices;
    texture.mipCount = mipCount;
    const uint8_t* stored = data + dataOffset;
    if (format.conversion == Conversion::None) {
        texture.pixels.assign(stored, stored + storedTotal);
    } else {
        texture.pixels.resize(convertedSlice * slices);
        uint8_t* out = texture.pixels.data();
        // Slices are the outer loop and mips the inner one, the order the data is stored in. Both
        // pointers advance per level, so each level starts where the last one ended; for the 4x4
        // BGR level, stored moves 48 bytes and out moves 64.
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t mip = 0; mip < mipCount; ++mip) {
                const uint64_t texels = static_cast<uint64_t>(MipExtent(width, mip)) * MipExtent(imageHeight, mip);
                ConvertTexels(format.conversion, stored, texels, out);
                stored += texels * format.storedTexelBytes;
                out += texels * 4;
            }
        }
    }
    return true;
}
