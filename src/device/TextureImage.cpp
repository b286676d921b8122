/*
 * Works out the byte size of each format and mip level, and where each (slice, mip) starts in a
 * tightly packed image. Levels are rounded up to whole storage blocks, a slice is the sum of its
 * levels, and slices follow one another at equal strides.
 */
#include "device/TextureImage.h"

// Unknown codes give 0 bytes, so every size computed from them is 0.
TexelBlock TexelBlockOf(uint32_t formatCode) {
    switch (formatCode) {
        case TextureFormatCode::R8: return {1, 1};
        case TextureFormatCode::R16:
        case TextureFormatCode::R16Sint: return {1, 2};
        case TextureFormatCode::Rgba8:
        case TextureFormatCode::Bgra8:
        case TextureFormatCode::Bgra8Srgb:
        case TextureFormatCode::Rg16Float:
        case TextureFormatCode::R32Float: return {1, 4};
        case TextureFormatCode::Rgba16Snorm:
        case TextureFormatCode::Rgba16Float:
        case TextureFormatCode::Rg32Float: return {1, 8};
        case TextureFormatCode::Rgba32Float: return {1, 16};
        case TextureFormatCode::Bc1:
        case TextureFormatCode::Bc1Srgb: return {4, 8};
        case TextureFormatCode::Bc2:
        case TextureFormatCode::Bc2Srgb:
        case TextureFormatCode::Bc3:
        case TextureFormatCode::Bc3Srgb: return {4, 16};
        default: return {1, 0};
    }
}

// For example, 256x64 gives 9 levels, from 256 down to 1. A 0x0 or 1x1 image gives 1.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
    uint32_t largest = width > height ? width : height;
    uint32_t count = 1;
    while (largest > 1) {
        largest >>= 1;
        ++count;
    }
    return count;
}

// Each extent is rounded up to whole blocks. A BC1 level that is 5x3 takes 2 x 1 blocks of 8
// bytes, which is 16 bytes. Because an extent never drops below 1, the smallest levels still take
// one whole block.
uint64_t MipLevelBytes(uint32_t formatCode, uint32_t width, uint32_t height, uint32_t mip) {
    const TexelBlock block = TexelBlockOf(formatCode);
    const uint64_t across = (MipExtent(width, mip) + block.edge - 1) / block.edge;
    const uint64_t down = (MipExtent(height, mip) + block.edge - 1) / block.edge;
    return across * down * block.bytes;
}

// Every slice has the same size, namely the sum of its mipCount levels.
uint64_t TextureImage::SliceBytes() const {
    uint64_t total = 0;
    for (uint32_t mip = 0; mip < mipCount; ++mip) total += MipLevelBytes(formatCode, width, height, mip);
    return total;
}

// For example, slice 1, mip 2 starts after one whole slice plus levels 0 and 1 of slice 1.
uint64_t TextureImage::SubresourceOffset(uint32_t slice, uint32_t mip) const {
    uint64_t offset = SliceBytes() * slice;
    for (uint32_t m = 0; m < mip; ++m) offset += MipLevelBytes(formatCode, width, height, m);
    return offset;
}
