/*
 * Size arithmetic for CPU textures. TexelBlockOf gives each format's storage unit, and
 * MipLevelBytes turns a level's extent into whole units of that size. SliceBytes and
 * SubresourceOffset add those sizes up in slice-then-mip order.
 */
#include "device/assets/TextureImage.h"

TexelBlock TexelBlockOf(uint32_t formatCode) {
    switch (formatCode) {
        case FormatCode::R8: return {1, 1};
        case FormatCode::R16:
        case FormatCode::R16Sint: return {1, 2};
        case FormatCode::RGBA8:
        case FormatCode::BGRA8:
        case FormatCode::BGRA8Srgb:
        case FormatCode::RG16F:
        case FormatCode::R32F: return {1, 4};
        case FormatCode::RGBA16Snorm:
        case FormatCode::RGBA16F:
        case FormatCode::RG32F: return {1, 8};
        case FormatCode::RGBA32F: return {1, 16};
        case FormatCode::BC1:
        case FormatCode::BC1Srgb: return {4, 8};
        case FormatCode::BC2:
        case FormatCode::BC2Srgb:
        case FormatCode::BC3:
        case FormatCode::BC3Srgb: return {4, 16};
        // Any other code has 0 bytes, so its levels and slices come out empty.
        default: return {1, 0};
    }
}

uint32_t FullMipCount(uint32_t width, uint32_t height) {
    // Counts halvings of the larger side until it reaches 1. For 5x3 the sizes are 5, 2, 1, giving
    // 3 levels; 1x1 and 0x0 both give 1.
    uint32_t largest = width > height ? width : height;
    uint32_t count = 1;
    while (largest > 1) {
        largest >>= 1;
        ++count;
    }
    return count;
}

uint64_t MipLevelBytes(uint32_t formatCode, uint32_t width, uint32_t height, uint32_t mip) {
    const TexelBlock block = TexelBlockOf(formatCode);
    // Rounds up to whole blocks. BC1 at 10x6 and mip 0 is 3 by 2 blocks, 48 bytes; at mip 2 (2x1)
    // it is still one block, 8 bytes.
    const uint64_t across = (MipExtent(width, mip) + block.edge - 1) / block.edge;
    const uint64_t down = (MipExtent(height, mip) + block.edge - 1) / block.edge;
    return across * down * block.bytes;
}

uint64_t TextureImage::SliceBytes() const {
    uint64_t total = 0;
    for (uint32_t mip = 0; mip < mipCount; ++mip) total += MipLevelBytes(formatCode, width, height, mip);
    return total;
}

uint64_t TextureImage::SubresourceOffset(uint32_t slice, uint32_t mip) const {
    // Every slice has the same size, so slice s starts after s whole slices. SliceBytes is
    // recomputed on each call.
    uint64_t offset = SliceBytes() * slice;
    for (uint32_t m = 0; m < mip; ++m) offset += MipLevelBytes(formatCode, width, height, m);
    return offset;
}
