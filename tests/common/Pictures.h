#pragma once
// Pictures that rendering tests write into the build folder for a person to look at (some are
// copied under docs/).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ImageWriters.h"

// Linear light in [0, 1] (clamped) as an 8-bit sRGB code.
inline uint8_t EncodeSrgb8(float linear) {
    linear = std::min(std::max(linear, 0.0f), 1.0f);
    const float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(s * 255.0f));
}

// Writes 8-bit rows, top first, of RGB (channels 3) or RGBA (channels 4) as a PNG.
inline ::testing::AssertionResult WritePicturePng(const std::string& path, uint32_t width, uint32_t height,
                                                  const std::vector<uint8_t>& pixels, int channels = 3) {
    if ((channels != 3 && channels != 4) || pixels.size() < size_t(width) * height * size_t(channels))
        return ::testing::AssertionFailure() << path << ": " << pixels.size() << " bytes for " << width << " x "
                                             << height << " x " << channels;
    std::vector<uint8_t> rgba;
    const uint8_t* data = pixels.data();
    if (channels == 3) {
        rgba.resize(size_t(width) * height * 4);
        for (size_t i = 0; i < size_t(width) * height; ++i) {
            std::copy_n(&pixels[i * 3], 3, &rgba[i * 4]);
            rgba[i * 4 + 3] = 255;
        }
        data = rgba.data();
    }
    std::string error;
    if (!WritePngRgba8(path, RgbaImageView{data, width, height, width * 4}, error))
        return ::testing::AssertionFailure() << error;
    return ::testing::AssertionSuccess();
}
