#pragma once
#include <cstdint>

class GpuResource;

// One render-target binding, copied by value. Colour slots end at the first null.
struct TargetSet {
    static constexpr uint8_t kClearColor = 1;
    static constexpr uint8_t kClearDepthStencil = 2;

    GpuResource* depthTarget = nullptr;
    GpuResource* colorTargets[5] = {};
    uint8_t clearFlags = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t reserved[2] = {};
    uint32_t arraySlice = 0;
    float depthClear = 1.0f;
    float colorClear[4] = {};
    uint8_t stencilClear = 0;
};
