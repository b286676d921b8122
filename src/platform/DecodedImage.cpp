/*
 * Sizes decoded-image storage by pixel layout and refuses dimensions that are zero, too large on a
 * side, or out of proportion to the file's size.
 */
#include "platform/DecodedImage.h"

uint32_t DecodedBytesPerPixel(DecodedPixelLayout layout) {
    switch (layout) {
        case DecodedPixelLayout::R8: return 1;
        case DecodedPixelLayout::R16: return 2;
        case DecodedPixelLayout::Rgba8:
        case DecodedPixelLayout::Bgra8Srgb: return 4;
        case DecodedPixelLayout::Rgba16F: return 8;
    }
    // Reached only for a value outside the listed enumerators.
    return 4;
}

void AllocateDecodedPixels(DecodedImage& image, DecodedPixelLayout layout, uint32_t width, uint32_t height) {
    const size_t texel = DecodedBytesPerPixel(layout);
    size_t chain = 0;
    // Sums every mip level, halving each edge but not below 1. Example: 4x2 RGBA8 gives 32 + 8 + 4
    // = 44 bytes.
    for (uint32_t w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        chain += static_cast<size_t>(w) * h * texel;
        if (w == 1 && h == 1) break;
    }
    image.layout = layout;
    image.width = width;
    image.height = height;
    image.pixels.clear();
    image.pixels.reserve(chain);
    // The vector is sized to the top level only, zero-filled. The rest of the reservation stays
    // unused capacity.
    image.pixels.resize(static_cast<size_t>(width) * height * texel);
}

bool DecodedSizeIsPlausible(uint32_t width, uint32_t height, uint64_t storedBytes, size_t fileBytes,
                            std::string& error) {
    if (width == 0 || height == 0) {
        error = "image has no pixels";
        return false;
    }
    if (width > kMaxDecodedImageEdge || height > kMaxDecodedImageEdge) {
        error = "image is " + std::to_string(width) + "x" + std::to_string(height) + ", larger than " +
                std::to_string(kMaxDecodedImageEdge) + " on a side";
        return false;
    }
    // Deflate and baseline JPEG stay far below this ratio; a file announcing more pixels than it
    // can possibly hold is damaged or hostile, and decoding it would allocate for nothing.
    constexpr uint64_t kMaxRatio = 4096;
    // A fixed 16 MiB allowance on top of the ratio. Example: a 1000-byte file may announce up to
    // 4,096,000 + 16,777,216 stored bytes.
    constexpr uint64_t kSlack = 16u << 20;
    if (storedBytes > static_cast<uint64_t>(fileBytes) * kMaxRatio + kSlack) {
        error = "image announces " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels, more than a file of " + std::to_string(fileBytes) + " bytes can hold";
        return false;
    }
    return true;
}
