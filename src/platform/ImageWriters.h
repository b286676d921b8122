#pragma once
#include <cstdint>
#include <string>

// An 8-bit RGBA picture in memory, row 0 at the top; rows are rowPitch bytes apart.
struct RgbaImageView {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowPitch = 0;
};

// Writes the picture as an uncompressed RGBA8 TIFF. False with the reason (the system's or
// libtiff's) when the file cannot be written completely; no partial file is left behind.
bool WriteTiffRgba8(const std::string& path, const RgbaImageView& image, std::string& error);
// The same as a PNG.
bool WritePngRgba8(const std::string& path, const RgbaImageView& image, std::string& error);

// Removes a half-written output, but only a regular file: a device or a fifo named as the output
// is never deleted.
void RemovePartialFile(const std::string& path);
