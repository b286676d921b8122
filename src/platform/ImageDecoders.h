#pragma once
// File-format decoders for the texture loader. Each takes the whole file in memory, never throws,
// never aborts on damaged data, and on failure leaves a one-line reason in error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/DecodedImage.h"

// Gray (any depth up to 8) → R8, 16-bit gray → R16, palette/RGB/RGBA/gray-alpha at 8 bits → Rgba8,
// or Bgra8Srgb when the file marks its colour as sRGB. 16-bit colour is rejected.
bool DecodePngImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error);
// Gray → R8, YCbCr/RGB → Rgba8. CMYK is rejected.
bool DecodeJpegImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error);
// 8-bit gray strips → R8, 16-bit gray strips → R16, anything else with at most 8 bits per sample
// → Rgba8. Deeper colour and floating-point samples are rejected.
bool DecodeTiffImage(const uint8_t* data, size_t size, DecodedImage& image, std::string& error);
