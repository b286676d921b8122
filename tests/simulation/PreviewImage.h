#pragma once
// A lit preview of the G-buffer (albedo under one light from the upper left, plus emitted light)
// written as a small PNG, for the pictures under docs/.
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

inline bool WritePreviewPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<uint8_t*>(&rgb[size_t(y) * width * 3]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

inline uint8_t EncodePreviewSrgb(float linear) {
    linear = std::min(std::max(linear, 0.0f), 1.0f);
    const float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
    return uint8_t(std::lround(s * 255.0f));
}

// albedo, normal, emissive: RGBA floats of the three targets.
inline std::vector<uint8_t> LitPreview(const std::vector<float>& albedo, const std::vector<float>& normal,
                                       const std::vector<float>& emissive, size_t pixels) {
    std::vector<uint8_t> rgb(pixels * 3);
    const float light[3] = {-0.5f, 0.75f, -0.43f};
    for (size_t i = 0; i < pixels; ++i) {
        const size_t at = i * 4;
        const bool empty = normal[at + 3] >= 65000.0f;
        const float ndotl =
            std::max(0.0f, normal[at] * light[0] + normal[at + 1] * light[1] + normal[at + 2] * light[2]);
        for (int c = 0; c < 3; ++c) {
            const float background = 0.02f;
            const float surface = empty ? background : albedo[at + c] * (0.15f + 0.85f * ndotl);
            rgb[i * 3 + c] = EncodePreviewSrgb(surface + emissive[at + c]);
        }
    }
    return rgb;
}
