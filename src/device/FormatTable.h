#pragma once
#include <cstdint>

// The engine's format codes: bits 16-23 numeric type, 8-15 component-size class, 0-7 layout.
struct FormatInfo {
    uint32_t code;
    // GL internal formats for the resource, its shader/unordered views and its target views.
    uint32_t resourceFormat;
    uint32_t viewFormat;
    uint32_t targetFormat;
    // Client-side layout of initial data and read-back (unused for block-compressed formats).
    uint32_t pixelFormat;
    uint32_t pixelType;
    bool compressed;
    uint32_t blockEdge;   // 4 for block-compressed codes, 1 otherwise
    uint32_t blockBytes;  // bytes per 4x4 block for block-compressed codes
};

namespace FormatCode {
constexpr uint32_t Unknown = 0x00000;
constexpr uint32_t R8 = 0x10201;
constexpr uint32_t RGB8 = 0x10203;
constexpr uint32_t RGBA8 = 0x10204;
constexpr uint32_t BGRA8 = 0x10207;
constexpr uint32_t R16 = 0x10301;
constexpr uint32_t D24S8 = 0x10506;
constexpr uint32_t BC1 = 0x11103;
constexpr uint32_t BC2 = 0x11204;
constexpr uint32_t BC3 = 0x11304;
constexpr uint32_t RGBA16Snorm = 0x20304;
constexpr uint32_t R16Sint = 0x40301;
constexpr uint32_t RG16F = 0x50302;
constexpr uint32_t RGBA16F = 0x50304;
constexpr uint32_t R32F = 0x50401;
constexpr uint32_t RG32F = 0x50402;
constexpr uint32_t RGBA32F = 0x50404;
constexpr uint32_t D32F = 0x50405;
constexpr uint32_t BGRA8Srgb = 0x70207;
constexpr uint32_t BC1Srgb = 0x71103;
constexpr uint32_t BC2Srgb = 0x71204;
constexpr uint32_t BC3Srgb = 0x71304;
}  // namespace FormatCode

// The table entry for a code; any code outside the table is fatal ("Could not find format").
const FormatInfo& LookupFormat(uint32_t code);
// Bits per element derived from the code's size class and layout; a layout byte outside 1..7
// stops the program.
uint32_t FormatElementBits(uint32_t code);
