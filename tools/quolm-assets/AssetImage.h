#pragma once
// Pictures and height fields as the generators build them, and their 8-bit encodings.
#include <cstddef>
#include <cstdint>
#include <vector>

struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
};

Colour Mix(const Colour& a, const Colour& b, float t);
Colour Scaled(const Colour& c, float s);  // rgb only

// Colour in display (sRGB-encoded) values, each channel 0-1; written as 8-bit RGBA rows from the top.
struct AssetImage {
    uint32_t width = 0, height = 0;
    std::vector<Colour> pixels;

    AssetImage() = default;
    AssetImage(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h) {}
    Colour& At(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
    const Colour& At(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    std::vector<uint8_t> Rgba8() const;
};

// Heights in texels (one unit rises as far as one texel is wide); reads wrap around the edges.
struct HeightField {
    uint32_t width = 0, height = 0;
    std::vector<float> values;

    HeightField() = default;
    HeightField(uint32_t w, uint32_t h) : width(w), height(h), values(size_t(w) * h) {}
    float& At(uint32_t x, uint32_t y) { return values[size_t(y) * width + x]; }
    float Wrapped(int x, int y) const;
};

// A tangent-space normal map of the height field: x along +u (right), y along +v (down the
// texture), z out of the surface, each stored as 128 + 127 * component. Slopes come from central
// differences that wrap, so a tiling height field gives a tiling map.
std::vector<uint8_t> NormalMapRgba8(const HeightField& field, float strength);

// Decodes one texel of such a map.
void DecodeNormal(const uint8_t* texel, float normal[3]);

float Smoothstep(float edge0, float edge1, float x);
float Saturate(float x);
