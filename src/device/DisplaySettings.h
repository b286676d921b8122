#pragma once
#include <cstdint>

// What the window and the Screen are created with; the Screen keeps the size current.
struct DisplaySettings {
    static constexpr uint32_t kVsync = 1u << 0;
    static constexpr uint32_t kFullscreen = 1u << 1;

    uint32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    // 0 selects the Screen's default colour and depth formats.
    uint32_t colorFormat = 0;
    uint32_t depthFormat = 0;
};

// Published at start-up, read by every Part that needs the window's description.
DisplaySettings& CurrentDisplaySettings();
