#pragma once
#include <cstdint>

#include "device/assets/FormatCode.h"

// How each format code is stored and viewed on the device.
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


// The table entry for a code; any code outside the table is fatal ("Could not find format").
const FormatInfo& LookupFormat(uint32_t code);
// Bits per element derived from the code's size class and layout; a layout byte outside 1..7
// stops the program.
uint32_t FormatElementBits(uint32_t code);
