#pragma once
// Reader for DirectDraw Surface files, as stored: no mip generation and no decompression.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/assets/TextureImage.h"

// Accepts legacy and extended ("DX10") headers with 2-D images, their mip chains and complete cube
// maps (six slices). Pixel formats:
//  - BC1, BC2, BC3 (also their sRGB forms), RGBA32F, BGRA8, and every other format that has an
//    engine code of its own (R8, R16, RGBA8, RGBA16F, RGBA16 signed, RG16F, R16 signed integer,
//    R32F, RG32F, BGRA8 sRGB) are kept as stored;
//  - BGRX8 / RGBX8 / 24-bit BGR get an opaque alpha channel, RGBA8 sRGB is reordered to BGRA8 sRGB
//    (both lossless);
//  - anything else, volume textures, texture arrays and partial cube maps are rejected.
// Every size is checked against the file length before anything is allocated.
bool ReadDdsTexture(const uint8_t* data, size_t size, TextureImage& texture, std::string& error);
