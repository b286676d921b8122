#pragma once
#include "device/assets/FormatCode.h"
#include <cstdint>
#include <memory>

class Adapter;
class DrawContext;
class GpuResource;

// The five screen-sized targets meshes are drawn into. What each channel holds is decided by the
// shaders' shared packing include (data/shaders/common/gbuffer.hlsli).
struct GBufferSet {
    enum Index { kAlbedo = 0, kNormal, kMaterial, kEmissive, kVelocity, kCount };
    static constexpr uint32_t kColorFormat = FormatCode::RGBA16F;
    static constexpr uint32_t kVelocityFormat = FormatCode::RG16F;
    // Clear values: 65504, the largest 16-bit float, marks "nothing drawn" in normal.w and the
    // material channels.
    static const float kClearValues[kCount][4];

    GBufferSet(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative);
    ~GBufferSet();
    GBufferSet(const GBufferSet&) = delete;
    GBufferSet& operator=(const GBufferSet&) = delete;

    GpuResource* Target(int index) const { return targets[index].get(); }
    void Clear(DrawContext& draw);

    std::unique_ptr<GpuResource> targets[kCount];
    bool screenRelative;
    bool inUse = false;
};
