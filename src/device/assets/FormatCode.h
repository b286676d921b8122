#pragma once
#include <cstdint>

// The engine's format codes, the one table of their names: bits 16-23 numeric type, 8-15
// component-size class, 0-7 layout. The device maps them to GL formats; file readers produce them.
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
