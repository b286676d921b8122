#pragma once
// File-format decoders for the texture loader. Each takes the whole file in memory, never throws,
// never aborts on damaged data, and on failure leaves a one-line reason in error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/DecodedImage.h"

// Unmarked files: gray (any depth up to 8) → R8, 16-bit gray → R16, palette/RGB/RGBA/gray-alpha at
// 8 bits → Rgba8, 16-bit colour or gray-alpha → Rgba16F. Files marked sRGB are sampled as linear
// light whatever their colour type: 8-bit ones (gray too) → Bgra8Srgb, 16-bit ones converted to
// linear (R16 or Rgba16F).
bool DecodePngImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error);
// Gray → R8, YCbCr/RGB → Rgba8, CMYK/YCCK (plain or Adobe's inverted form) → Rgba8 as RGB.
bool DecodeJpegImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error);
// 8-bit gray strips → R8, 16-bit gray strips → R16, 16-bit RGB/RGBA/gray-alpha strips → Rgba16F,
// anything else with at most 8 bits per sample → Rgba8. Other deep and floating-point samples are
// rejected.
bool DecodeTiffImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error);
