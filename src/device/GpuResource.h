#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/FormatTable.h"
#include "device/GpuViews.h"
#include "device/ResourceDesc.h"

class Adapter;

struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

enum class MapMode {
    WriteDiscard,  // dynamic resources: the previous contents are gone
    Read,          // staging resources: the contents as last copied in
};

// A texture or buffer described by a ResourceDesc, with lazily created views.
class GpuResource {
public:
    // initialData holds every array slice and mip level, slice-major, tightly packed.
    GpuResource(Adapter* adapter, const ResourceDesc& desc, const void* initialData = nullptr);
    ~GpuResource();
    GpuResource(const GpuResource&) = delete;
    GpuResource& operator=(const GpuResource&) = delete;

    // A shader-readable, unordered-access structured buffer of count elements of elementSize bytes.
    static std::unique_ptr<GpuResource> CreateStructuredBuffer(Adapter* adapter, uint32_t count,
                                                               uint32_t elementSize, const void* initialData,
                                                               uint32_t flags2 = 0);

    // Releases everything and creates the resource again at a new size, without initial data.
    void Recreate(uint32_t width, uint32_t height);
    // Releases everything and creates the resource again from a new description and data. Views
    // handed out before keep their addresses and name the new GL object.
    void Recreate(const ResourceDesc& desc, const void* initialData);

    const ResourceDesc& Desc() const { return desc_; }
    const FormatInfo& Format() const { return *format_; }
    uint32_t ElementBits() const { return elementBits_; }
    uint32_t Width() const { return desc_.width; }
    uint32_t Height() const { return desc_.height; }
    uint32_t MipCount() const { return desc_.mipCount; }
    uint32_t GlName() const { return name_; }
    uint32_t GlTarget() const { return target_; }
    uint64_t ByteSize() const { return byteSize_; }
    bool IsTexture() const { return desc_.IsTexture(); }
    Adapter* GetAdapter() const { return adapter_; }

    const ShaderResourceView* GetShaderResourceView();
    const RenderTargetView* GetRenderTargetView(uint32_t slice);
    const DepthStencilView* GetDepthStencilView();
    const UnorderedAccessView* GetUnorderedAccessView();

    // Dynamic resources map for WriteDiscard, staging resources for Read; anything else is a
    // programming error. Textures map one subresource (mip + slice * mipCount).
    MappedSubresource Map(MapMode mode, uint32_t subresource = 0);
    void Unmap();

    // Copies every subresource of a resource of the same kind, size and format.
    void CopyFrom(const GpuResource& source);

    // The Adapter is going away with the GL context: release GL objects now, forget it.
    void DetachFromAdapter();

private:
    void Create(const void* initialData);
    void CreateTexture(const void* initialData);
    void CreateBuffer(const void* initialData);
    void UploadTextureData(const uint8_t* data);
    void UploadSubresource(uint32_t mip, uint32_t slice, const void* data);
    void ReleaseGl();
    uint32_t BufferTexture();
    uint32_t MipWidth(uint32_t mip) const;
    uint32_t MipHeight(uint32_t mip) const;
    uint32_t MipDepth(uint32_t mip) const;
    uint64_t SubresourceBytes(uint32_t mip) const;
    uint32_t Slices() const;

    Adapter* adapter_;
    ResourceDesc desc_;
    const FormatInfo* format_ = nullptr;
    uint32_t elementBits_ = 0;
    uint32_t name_ = 0;
    uint32_t target_ = 0;
    uint32_t counterBuffer_ = 0;
    uint32_t bufferTexture_ = 0;  // typed view of a buffer with a format
    uint64_t byteSize_ = 0;

    std::optional<ShaderResourceView> shaderView_;
    std::array<std::optional<RenderTargetView>, 6> targetViews_;
    std::optional<DepthStencilView> depthView_;
    std::optional<UnorderedAccessView> unorderedView_;

    // Mapping state.
    bool mapped_ = false;
    MapMode mapMode_ = MapMode::Read;
    uint32_t mappedSubresource_ = 0;
    std::vector<uint8_t> mapShadow_;
};
