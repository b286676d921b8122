/*
 * Maps format codes to the GL formats used to create, view and upload textures, and derives
 * element bit sizes from a code's bytes. LookupFormat scans a fixed table and stops the program
 * for codes it lacks. FormatElementBits uses no table and reads the code's size-class byte and
 * layout byte.
 */
#include "device/FormatTable.h"

#include <epoxy/gl.h>

#include <cstdio>

#include "base/Diagnostics.h"
#include "device/DeviceFailure.h"

namespace {

// Uncompressed row: one GL internal format serves the resource, its views and its targets, with a
// block edge of 1 and no block byte count.
constexpr FormatInfo Plain(uint32_t code, GLenum internal, GLenum format, GLenum type) {
    return {code, internal, internal, internal, format, type, false, 1, 0};
}
// Compressed row: there is no client pixel format or type, and each 4x4 block takes blockBytes
// bytes.
constexpr FormatInfo Block(uint32_t code, GLenum internal, uint32_t blockBytes) {
    return {code, internal, internal, internal, 0, 0, true, 4, blockBytes};
}

// The Unknown row maps to GL_NONE, so looking up Unknown returns a row instead of failing.
const FormatInfo kFormats[] = {
    {FormatCode::Unknown, GL_NONE, GL_NONE, GL_NONE, GL_NONE, GL_NONE, false, 1, 0},
    Plain(FormatCode::R8, GL_R8, GL_RED, GL_UNSIGNED_BYTE),
    // Three 8-bit components are stored as four; client data stays three bytes per texel.
    Plain(FormatCode::RGB8, GL_RGBA8, GL_RGB, GL_UNSIGNED_BYTE),
    Plain(FormatCode::RGBA8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE),
    Plain(FormatCode::BGRA8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE),
    Plain(FormatCode::R16, GL_R16, GL_RED, GL_UNSIGNED_SHORT),
    Plain(FormatCode::D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8),
    Block(FormatCode::BC1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8),
    Block(FormatCode::BC2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 16),
    Block(FormatCode::BC3, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16),
    Plain(FormatCode::RGBA16Snorm, GL_RGBA16_SNORM, GL_RGBA, GL_SHORT),
    Plain(FormatCode::R16Sint, GL_R16I, GL_RED_INTEGER, GL_SHORT),
    Plain(FormatCode::RG16F, GL_RG16F, GL_RG, GL_HALF_FLOAT),
    Plain(FormatCode::RGBA16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT),
    Plain(FormatCode::R32F, GL_R32F, GL_RED, GL_FLOAT),
    Plain(FormatCode::RG32F, GL_RG32F, GL_RG, GL_FLOAT),
    Plain(FormatCode::RGBA32F, GL_RGBA32F, GL_RGBA, GL_FLOAT),
    Plain(FormatCode::D32F, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT),
    Plain(FormatCode::BGRA8Srgb, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE),
    Block(FormatCode::BC1Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8),
    Block(FormatCode::BC2Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 16),
    Block(FormatCode::BC3Srgb, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16),
};

}  // namespace

// The first row whose code matches is returned by reference into the static table.
const FormatInfo& LookupFormat(uint32_t code) {
    for (const FormatInfo& info : kFormats) {
        if (info.code == code) return info;
    }
    LogLine("Unknown format code 0x%x", code);
    FatalError("Could not find format");
}

// Bits 8..15 select the size class and bits 0..7 the layout. For size classes 1 to 4, the bits per
// component (4, 8, 16 or 32) are multiplied by the layout's component count. Example: 0x0204 has
// size class 2 and layout 4, giving 8 * 4 = 32 bits.
uint32_t FormatElementBits(uint32_t code) {
    const uint32_t sizeClass = (code >> 8) & 0xFF;
    const uint32_t layout = code & 0xFF;
    if (layout < 1 || layout > 7) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "format code 0x%x has no element size", code);
        StopProgram(reason);
    }
    // Index 0 is never read, because layout 0 is rejected above.
    static constexpr uint32_t kComponents[8] = {0, 1, 2, 3, 4, 1, 2, 4};
    switch (sizeClass) {
        case 1: return 4 * kComponents[layout];
        case 2: return 8 * kComponents[layout];
        case 3: return 16 * kComponents[layout];
        case 4: return 32 * kComponents[layout];
        // These size classes return a fixed size whatever the layout; any other class falls
        // through and stops the program.
        case 5: return 32;
        case 0x11: return 4;
        case 0x12:
        case 0x13: return 8;
        default: break;
    }
    char reason[64];
    std::snprintf(reason, sizeof reason, "format code 0x%x has no element size", code);
    StopProgram(reason);
}
