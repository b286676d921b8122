#pragma once
// A single image as it comes out of a file decoder: one level, rows top to bottom, tightly packed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The layouts the decoders produce. Every one of them has an engine format code; files whose
// pixels cannot be stored in one of these are rejected by the decoders.
enum class DecodedPixelLayout {
    R8,         // one 8-bit channel
    R16,        // one 16-bit channel, host byte order
    Rgba8,      // 8-bit R, G, B, A
    Bgra8Srgb,  // 8-bit B, G, R, A holding sRGB-encoded colour
    Rgba16F,    // 16-bit float R, G, B, A (IEEE half, host byte order): 16-bit colour files
};

uint32_t DecodedBytesPerPixel(DecodedPixelLayout layout);

struct DecodedImage {
    DecodedPixelLayout layout = DecodedPixelLayout::Rgba8;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Sets the image's layout and size and its pixels to the top level, with capacity reserved for a full
// mip chain below it, so that building the chain later never copies the image.
void AllocateDecodedPixels(DecodedImage& image, DecodedPixelLayout layout, uint32_t width, uint32_t height);

// Largest edge any decoder accepts (the largest texture the renderer promises to create).
constexpr uint32_t kMaxDecodedImageEdge = 16384;

// Guards against files that announce far more pixels than their size can encode: storedBytes is the
// uncompressed size at the file's own sample depth. On refusal, error says why.
bool DecodedSizeIsPlausible(uint32_t width, uint32_t height, uint64_t storedBytes, size_t fileBytes,
                            std::string& error);
