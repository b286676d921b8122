#pragma once
// A complete texture in CPU memory, laid out the way the device uploads initial data: array slices one
// after another, each slice holding its mip levels from largest to smallest, every level tightly
// packed (block-compressed levels in whole 4x4 blocks).
#include <cstddef>
#include <cstdint>
#include <vector>

// Engine format codes a texture file can produce.
namespace TextureFormatCode {
constexpr uint32_t R8 = 0x10201;
constexpr uint32_t Rgba8 = 0x10204;
constexpr uint32_t Bgra8 = 0x10207;
constexpr uint32_t R16 = 0x10301;
constexpr uint32_t Bc1 = 0x11103;
constexpr uint32_t Bc2 = 0x11204;
constexpr uint32_t Bc3 = 0x11304;
constexpr uint32_t Rgba16Snorm = 0x20304;
constexpr uint32_t R16Sint = 0x40301;
constexpr uint32_t Rg16Float = 0x50302;
constexpr uint32_t Rgba16Float = 0x50304;
constexpr uint32_t R32Float = 0x50401;
constexpr uint32_t Rg32Float = 0x50402;
constexpr uint32_t Rgba32Float = 0x50404;
constexpr uint32_t Bgra8Srgb = 0x70207;
constexpr uint32_t Bc1Srgb = 0x71103;
constexpr uint32_t Bc2Srgb = 0x71204;
constexpr uint32_t Bc3Srgb = 0x71304;
}  // namespace TextureFormatCode

// Storage unit of a format: a single texel (edge 1) or a 4x4 block (edge 4).
struct TexelBlock {
    uint32_t edge = 1;
    uint32_t bytes = 0;  // 0 for a code that is not a texture file format
};
TexelBlock TexelBlockOf(uint32_t formatCode);

// Size of one level: max(1, size >> mip).
inline uint32_t MipExtent(uint32_t size, uint32_t mip) {
    const uint32_t extent = mip < 32 ? size >> mip : 0;
    return extent ? extent : 1;
}
// Levels of a full chain down to 1x1.
uint32_t FullMipCount(uint32_t width, uint32_t height);
// Bytes of one level of one slice.
uint64_t MipLevelBytes(uint32_t formatCode, uint32_t width, uint32_t height, uint32_t mip);

struct TextureImage {
    uint32_t formatCode = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t arraySize = 1;  // 6 for a cube map
    uint32_t mipCount = 1;
    std::vector<uint8_t> pixels;

    uint64_t SliceBytes() const;
    // Offset of (slice, mip) within pixels.
    uint64_t SubresourceOffset(uint32_t slice, uint32_t mip) const;
    const uint8_t* Subresource(uint32_t slice, uint32_t mip) const { return pixels.data() + SubresourceOffset(slice, mip); }
};
