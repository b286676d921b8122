#pragma once
// A complete texture in CPU memory, laid out the way the device uploads initial data: array slices one
// after another, each slice holding its mip levels from largest to smallest, every level tightly
// packed (block-compressed levels in whole 4x4 blocks).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device/assets/FormatCode.h"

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
