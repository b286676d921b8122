/*
 * Builds a complete mip chain from a decoded image. BuildMipChain maps the decoded layout to a
 * format code, grows the pixel buffer to the size of the whole chain, and fills each level from
 * the one above it. A level whose source has even width and height takes a rounded 2x2 average.
 * Any other size uses AxisTaps, which gives every destination texel the source texels it overlaps
 * and their weights, applied as a horizontal pass and then a vertical pass. Half-float images
 * always use the weighted path.
 */
#include "device/assets/MipChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/HalfFloat.h"

namespace {

// One source index on an axis and the share it contributes to a destination texel; the overlaps of
// one destination texel add up to scale, so after dividing by scale its weights sum to 1.
struct Tap {
    uint32_t source;
    float weight;
};

// The source texels covering each destination texel of one axis, weighted by overlap.
std::vector<std::vector<Tap>> AxisTaps(uint32_t sourceSize, uint32_t destinationSize) {
    std::vector<std::vector<Tap>> taps(destinationSize);
    const double scale = static_cast<double>(sourceSize) / destinationSize;
    for (uint32_t i = 0; i < destinationSize; ++i) {
        const double start = i * scale;
        const double end = (i + 1) * scale;
        // Starts at the source texel containing start and stops before end or the edge. For 5
        // texels into 2, scale is 2.5: destination 0 takes texels 0, 1, 2 with weights 0.4, 0.4,
        // 0.2, and destination 1 takes 2, 3, 4 with 0.2, 0.4, 0.4.
        for (uint32_t j = static_cast<uint32_t>(start); j < sourceSize && j < end; ++j) {
            const double overlap = std::fmin(end, j + 1.0) - std::fmax(start, static_cast<double>(j));
            // Drops slivers left by rounding in the double arithmetic, so no tap carries a
            // near-zero weight.
            if (overlap > 1e-9) taps[i].push_back({j, static_cast<float>(overlap / scale)});
        }
    }
    return taps;
}

template <typename T>
void HalveEven(const T* source, uint32_t width, uint32_t channels, T* destination, uint32_t outWidth,
               uint32_t outHeight) {
    const size_t sourceRow = static_cast<size_t>(width) * channels;
    for (uint32_t y = 0; y < outHeight; ++y) {
        // Output row y reads source rows 2y and 2y+1; because both sizes are even, every source
        // row and column is used exactly once.
        const T* row0 = source + sourceRow * (2 * y);
        const T* row1 = row0 + sourceRow;
        T* out = destination + static_cast<size_t>(outWidth) * channels * y;
        for (uint32_t x = 0; x < outWidth; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                // Values are widened to 32 bits, so the sum of four 16-bit texels cannot overflow.
                // Adding 2 before the shift rounds to nearest: 1, 2, 2, 2 sums to 7, and (7 + 2)
                // >> 2 gives 2.
                const uint32_t a = row0[2 * x * channels + c], b = row0[(2 * x + 1) * channels + c];
                const uint32_t d = row1[2 * x * channels + c], e = row1[(2 * x + 1) * channels + c];
                out[x * channels + c] = static_cast<T>((a + b + d + e + 2) >> 2);
            }
        }
    }
}

template <typename T>
void HalveWeighted(const T* source, uint32_t width, uint32_t height, uint32_t channels, T* destination,
                   uint32_t outWidth, uint32_t outHeight) {
    // Reached when either dimension is odd; an even axis here still gets two taps of weight 0.5,
    // which matches the box average.
    const auto tapsX = AxisTaps(width, outWidth);
    const auto tapsY = AxisTaps(height, outHeight);
    // Horizontal pass into floats, then vertical pass with rounding.
    std::vector<float> across(static_cast<size_t>(outWidth) * height * channels);
    for (uint32_t y = 0; y < height; ++y) {
        const T* row = source + static_cast<size_t>(width) * channels * y;
        float* out = across.data() + static_cast<size_t>(outWidth) * channels * y;
        for (uint32_t x = 0; x < outWidth; ++x) {
            for (uint32_t c = 0; c < channels; ++c) {
                float sum = 0;
                for (const Tap& tap : tapsX[x]) sum += tap.weight * row[tap.source * channels + c];
                out[x * channels + c] = sum;
            }
        }
    }
    // The largest value of T (255 or 65535) as a float. Results are rounded by adding 0.5 and
    // truncating in the cast, and are clamped to 0..maximum first.
    const float maximum = static_cast<float>(static_cast<T>(~T(0)));
    const size_t rowLength = static_cast<size_t>(outWidth) * channels;
    // The horizontal pass left its sums unrounded, so each texel is rounded once rather than once
    // per pass.
    for (uint32_t y = 0; y < outHeight; ++y) {
        T* out = destination + rowLength * y;
        for (size_t i = 0; i < rowLength; ++i) {
            float sum = 0;
            for (const Tap& tap : tapsY[y]) sum += tap.weight * across[rowLength * tap.source + i];
            out[i] = static_cast<T>(std::fmin(std::fmax(sum + 0.5f, 0.0f), maximum));
        }
    }
}

template <typename T>
void Halve(const uint8_t* source, uint32_t width, uint32_t height, uint32_t channels, uint8_t* destination) {
    // MipExtent never goes below 1, so a 1-pixel axis stays 1. Such an axis is odd and takes the
    // weighted path with a single tap of weight 1.
    const uint32_t outWidth = MipExtent(width, 1), outHeight = MipExtent(height, 1);
    const T* in = reinterpret_cast<const T*>(source);
    T* out = reinterpret_cast<T*>(destination);
    if (width % 2 == 0 && height % 2 == 0) HalveEven(in, width, channels, out, outWidth, outHeight);
    else HalveWeighted(in, width, height, channels, out, outWidth, outHeight);
}

// Half-float texels are averaged as floats with the same overlap weights; no clamping, since float
// textures may hold any value.
void HalveHalfFloat(const uint8_t* source, uint32_t width, uint32_t height, uint32_t channels, uint8_t* destination) {
    const uint32_t outWidth = MipExtent(width, 1), outHeight = MipExtent(height, 1);
    const auto tapsX = AxisTaps(width, outWidth);
    const auto tapsY = AxisTaps(height, outHeight);
    const auto* in = reinterpret_cast<const uint16_t*>(source);
    auto* out = reinterpret_cast<uint16_t*>(destination);
    const size_t rowLength = static_cast<size_t>(outWidth) * channels;
    std::vector<float> sum(rowLength);
    // Works one output row at a time: for each vertical tap it reads one source row, applies the
    // horizontal taps to each output texel, and adds the result, scaled by the vertical weight,
    // into sum.
    for (uint32_t y = 0; y < outHeight; ++y) {
        // sum is reused for every row, so it must be cleared before each one.
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (const Tap& tapY : tapsY[y]) {
            const uint16_t* row = in + static_cast<size_t>(width) * channels * tapY.source;
            for (uint32_t x = 0; x < outWidth; ++x)
                for (uint32_t c = 0; c < channels; ++c) {
                    float value = 0;
                    for (const Tap& tapX : tapsX[x]) value += tapX.weight * FloatFromHalf(row[tapX.source * channels + c]);
                    sum[x * channels + c] += tapY.weight * value;
                }
        }
        // Conversion to half happens only after all taps are added, so the intermediate values
        // keep float precision.
        for (size_t i = 0; i < rowLength; ++i) out[rowLength * y + i] = HalfFromFloat(sum[i]);
    }
}

}  // namespace

// Returns 0 for a layout the switch does not list.
uint32_t FormatCodeOf(DecodedPixelLayout layout) {
    switch (layout) {
        case DecodedPixelLayout::R8: return FormatCode::R8;
        case DecodedPixelLayout::R16: return FormatCode::R16;
        case DecodedPixelLayout::Rgba8: return FormatCode::RGBA8;
        case DecodedPixelLayout::Bgra8Srgb: return FormatCode::BGRA8Srgb;
        case DecodedPixelLayout::Rgba16F: return FormatCode::RGBA16F;
    }
    return 0;
}

// A 5x3 image gets FullMipCount 3, with levels 5x3, 2x1 and 1x1.
TextureImage BuildMipChain(DecodedImage&& image) {
    TextureImage texture;
    texture.formatCode = FormatCodeOf(image.layout);
    texture.width = image.width;
    texture.height = image.height;
    texture.arraySize = 1;
    texture.mipCount = FullMipCount(image.width, image.height);
    const bool wide = image.layout == DecodedPixelLayout::R16;
    const bool halves = image.layout == DecodedPixelLayout::Rgba16F;
    // R8 and R16 are single-channel and every other layout is taken as four channels. wide selects
    // 16-bit integer averaging; halves selects the half-float path.
    const uint32_t channels = image.layout == DecodedPixelLayout::R8 || wide ? 1 : 4;

    // Level 0 keeps the decoded bytes. Resizing to the whole slice appends zeroed room for every
    // smaller level, at the offsets SubresourceOffset gives.
    texture.pixels = std::move(image.pixels);
    texture.pixels.resize(texture.SliceBytes());
    // Levels are built in increasing order because each one reads the level just written. The
    // pointers are taken after the resize, so growth of the buffer cannot leave them stale.
    for (uint32_t mip = 1; mip < texture.mipCount; ++mip) {
        const uint8_t* above = texture.pixels.data() + texture.SubresourceOffset(0, mip - 1);
        uint8_t* level = texture.pixels.data() + texture.SubresourceOffset(0, mip);
        const uint32_t width = MipExtent(texture.width, mip - 1), height = MipExtent(texture.height, mip - 1);
        if (halves) HalveHalfFloat(above, width, height, channels, level);
        else if (wide) Halve<uint16_t>(above, width, height, channels, level);
        else Halve<uint8_t>(above, width, height, channels, level);
    }
    // Leaves the moved-from argument as an empty image.
    image = DecodedImage{};
    return texture;
}
