/*
 * Float colour helpers, the 8-bit encoding of images, and normal maps built from height fields
 * that wrap, together with their decoding.
 */
#include "AssetImage.h"

#include <algorithm>
#include <cmath>

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
Colour Mix(const Colour& a, const Colour& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour Scaled(const Colour& c, float s) { return {c.r * s, c.g * s, c.b * s, c.a}; }

float Saturate(float x) { return std::clamp(x, 0.0f, 1.0f); }

// Returns 0 at or below edge0 and 1 at or above edge1; halfway between them it gives 0.5.
float Smoothstep(float edge0, float edge1, float x) {
    const float t = Saturate((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

namespace {

uint8_t Byte(float value) {
    // NaN and out-of-range values end up at the limits rather than wrapping.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

std::vector<uint8_t> AssetImage::Rgba8() const {
    std::vector<uint8_t> bytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[4 * i] = Byte(pixels[i].r);
        bytes[4 * i + 1] = Byte(pixels[i].g);
        bytes[4 * i + 2] = Byte(pixels[i].b);
        bytes[4 * i + 3] = Byte(pixels[i].a);
    }
    return bytes;
}

float HeightField::Wrapped(int x, int y) const {
    const int w = int(width), h = int(height);
    // The C++ remainder keeps the sign, so with w = 64, -1 % 64 is -1, which becomes 63.
    x %= w;
    y %= h;
    if (x < 0) x += w;
    if (y < 0) y += h;
    return values[size_t(y) * width + size_t(x)];
}

std::vector<uint8_t> NormalMapRgba8(const HeightField& field, float strength) {
    std::vector<uint8_t> bytes(size_t(field.width) * field.height * 4);
    for (uint32_t y = 0; y < field.height; ++y)
        for (uint32_t x = 0; x < field.width; ++x) {
            const int ix = int(x), iy = int(y);
            // This is a central difference over two texels, halved: heights 2 and 4 on either side
            // give a slope of 1.
            const float dx = 0.5f * (field.Wrapped(ix + 1, iy) - field.Wrapped(ix - 1, iy));
            const float dy = 0.5f * (field.Wrapped(ix, iy + 1) - field.Wrapped(ix, iy - 1));
            // A height rising to the right gives a negative x, so the normal leans left. Flat
            // ground gives (0, 0, 1), which encodes as 128, 128, 255.
            float n[3] = {-strength * dx, -strength * dy, 1.0f};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            uint8_t* texel = &bytes[(size_t(y) * field.width + x) * 4];
            for (int k = 0; k < 3; ++k) {
                const long code = std::lround(128.0f + 127.0f * n[k] / length);
                // Codes stay between 1 and 255, so 0 never appears.
                texel[k] = static_cast<uint8_t>(std::clamp(code, 1L, 255L));
            }
            texel[3] = 255;
        }
    return bytes;
}

void DecodeNormal(const uint8_t* texel, float normal[3]) {
    // 255 decodes to 1, 128 to 0 and 1 to -1; a 0 is clamped to -1.
    for (int k = 0; k < 3; ++k) normal[k] = std::clamp((float(texel[k]) - 128.0f) / 127.0f, -1.0f, 1.0f);
}
