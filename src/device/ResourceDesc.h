#pragma once
#include <cstdint>

// Plain description of a texture or buffer; zero-fill before setting fields.
struct ResourceDesc {
    // flags
    static constexpr uint32_t kShaderResource = 1u << 0;
    static constexpr uint32_t kIndexBuffer = 1u << 1;
    static constexpr uint32_t kVertexBuffer = 1u << 2;
    static constexpr uint32_t kRenderTarget = 1u << 3;
    static constexpr uint32_t kDepthStencil = 1u << 4;
    static constexpr uint32_t kConstantBuffer = 1u << 5;
    static constexpr uint32_t kUnorderedAccess = 1u << 6;
    static constexpr uint32_t kUsageShift = 8;
    static constexpr uint32_t kUsageMask = 0xFu << kUsageShift;
    static constexpr uint32_t kUsageImmutable = 1u << kUsageShift;
    static constexpr uint32_t kUsageDefault = 2u << kUsageShift;
    static constexpr uint32_t kUsageDynamic = 3u << kUsageShift;
    static constexpr uint32_t kUsageStaging = 4u << kUsageShift;
    static constexpr uint32_t kTexture = 1u << 16;
    static constexpr uint32_t kCube = 1u << 17;
    static constexpr uint32_t kStructured = 1u << 18;
    // second flags byte
    static constexpr uint32_t kExternal = 1u << 1;
    static constexpr uint32_t kScreenFull = 1u << 2;
    static constexpr uint32_t kScreenHalf = 1u << 3;
    static constexpr uint32_t kScreenQuarter = 1u << 4;
    static constexpr uint32_t kUavCounter = 1u << 5;

    uint32_t flags;
    uint32_t format;
    uint32_t flags2;  // low byte used, upper three bytes reserved
    uint32_t elementBits;
    uint32_t width;  // element count for buffers
    uint32_t height;
    uint32_t depth;
    uint32_t arraySize;
    uint32_t mipCount;
    int32_t reserved1;  // defaults to 1
    int32_t reserved2;  // defaults to -1

    uint32_t Usage() const { return (flags & kUsageMask) >> kUsageShift; }
    bool IsTexture() const { return (flags & kTexture) != 0; }
};
static_assert(sizeof(ResourceDesc) == 44);

// A zero-filled description with the given flags, format and size.
inline ResourceDesc MakeResourceDesc(uint32_t flags, uint32_t format, uint32_t width, uint32_t height = 0) {
    ResourceDesc desc{};
    desc.flags = flags;
    desc.format = format;
    desc.width = width;
    desc.height = height;
    return desc;
}
