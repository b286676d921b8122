#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "device/RenderStateDesc.h"
#include "device/SamplerDesc.h"

class DrawContext;
class GpuResource;
class GraphicsContext;
class RenderState;
class Sampler;
class VertexLayout;

// The one device of the process: the checked GL 4.5 context, the draw context, the render-state
// and sampler caches, and the registries of live and screen-relative resources.
class Adapter {
public:
    struct ScreenRelative {
        GpuResource* resource;
        uint32_t divisorCode;  // 4 full, 8 half, 16 quarter size
    };

    explicit Adapter(GraphicsContext& context);
    ~Adapter();
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    GraphicsContext& Context() { return context_; }
    DrawContext& GetDrawContext() { return *drawContext_; }
    bool HasDebugGroups() const { return debugGroups_; }

    const RenderState& DefaultRenderState() const { return *defaultRenderState_; }
    // The six standard layouts: 0 position, normal, tangent, texcoord0, float4 colour0 (60 bytes);
    // 1 the same without colour (44); 2 position, normal, texcoord0 (32); 3 position, normal (24);
    // 4 position (12); 5 position and RGBA8 colour0 (16).
    static constexpr int kStandardLayoutCount = 6;
    const VertexLayout* StandardLayout(int index) const { return standardLayouts_[index].get(); }
    // Cached by the name hash of the description's bytes alone.
    const RenderState* GetRenderState(const RenderStateDesc& desc);
    const Sampler* GetSampler(const SamplerDesc& desc);
    size_t RenderStateCount() const { return renderStates_.size(); }
    size_t SamplerCount() const { return samplers_.size(); }

    void RegisterResource(GpuResource* resource);
    void UnregisterResource(GpuResource* resource);
    const std::vector<GpuResource*>& LiveResources() const { return liveResources_; }
    const std::vector<ScreenRelative>& ScreenRelativeResources() const { return screenRelative_; }
    // Re-creates every screen-relative resource at the new size divided by 1, 2 or 4.
    void ResizeScreenRelative(uint32_t width, uint32_t height);

    void ForgetGlObject(uint32_t name, bool texture);

private:
    GraphicsContext& context_;
    bool debugGroups_ = false;
    bool anisotropy_ = false;
    std::unique_ptr<DrawContext> drawContext_;
    std::unique_ptr<RenderState> defaultRenderState_;
    std::unique_ptr<VertexLayout> standardLayouts_[kStandardLayoutCount];
    std::map<uint32_t, std::unique_ptr<RenderState>> renderStates_;
    std::map<uint32_t, std::unique_ptr<Sampler>> samplers_;
    std::vector<GpuResource*> liveResources_;
    std::vector<ScreenRelative> screenRelative_;
};

// Process-wide pointer to the Adapter (null until the first Screen is created).
Adapter* CurrentAdapter();
