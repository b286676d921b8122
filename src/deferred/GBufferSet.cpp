/*
 * Creates the five G-buffer render targets and clears each one to its own value.
 */
#include "deferred/GBufferSet.h"

#include "device/DrawContext.h"
#include "device/GpuResource.h"

// Rows follow Index order: albedo, normal, material, emissive, velocity.
const float GBufferSet::kClearValues[kCount][4] = {
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 65504.0f},
    {65504.0f, 65504.0f, 65504.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f},
};

GBufferSet::GBufferSet(Adapter& adapter, uint32_t width, uint32_t height, bool screenRelative)
    : screenRelative(screenRelative) {
    for (int i = 0; i < kCount; ++i) {
        // Texture, shader resource, render target, default usage.
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget | ResourceDesc::kShaderResource, i == kVelocity ? kVelocityFormat : kColorFormat, width, height);
        // Screen-relative sets mark every target as full-screen in flags2.
        if (screenRelative) desc.flags2 = ResourceDesc::kScreenFull;
        targets[i] = std::make_unique<GpuResource>(&adapter, desc);
    }
}

GBufferSet::~GBufferSet() = default;

void GBufferSet::Clear(DrawContext& draw) {
    // Each target is cleared with its matching row of kClearValues.
    for (int i = 0; i < kCount; ++i) draw.ClearTarget(*targets[i], kClearValues[i]);
}
