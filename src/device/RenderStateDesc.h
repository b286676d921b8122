#pragma once
#include <cstddef>
#include <cstdint>

// Packed rasterizer, depth-stencil and blend description. Cached by the name hash of all 64
// bytes, so zero-fill before setting fields.
struct RenderStateDesc {
    static constexpr uint32_t kDepthTest = 1u << 0;
    static constexpr uint32_t kDepthWrite = 1u << 1;
    static constexpr uint32_t kStencil = 1u << 2;
    static constexpr uint32_t kCullBack = 0x10;
    static constexpr uint32_t kCullFront = 0x20;
    static constexpr uint32_t kCullMask = 0x30;
    static constexpr uint32_t kScissor = 1u << 6;
    static constexpr uint32_t kMultisample = 1u << 7;
    static constexpr uint32_t kAntialiasedLines = 1u << 8;
    static constexpr uint32_t kIndependentBlend = 1u << 9;
    static constexpr uint32_t kAlphaToCoverage = 1u << 10;
    static constexpr uint32_t kWireframe = 1u << 12;

    uint32_t flags;
    uint32_t depthFunc;          // Direct3D comparison function
    uint16_t colorBlend[5];      // source | dest << 6 | op << 12, Direct3D enumerations
    uint16_t alphaBlend[5];
    uint8_t writeDisable[5];     // bit set = channel not written
    uint8_t reserved0[7];
    uint8_t stencilReadMask;
    uint8_t stencilWriteMask;
    uint8_t stencilRef;
    uint8_t frontStencil[4];     // fail, depth-fail, pass operation, function
    uint8_t backStencil[4];
    uint8_t reserved1;
    int32_t depthBias;
    float slopeScaledDepthBias;
    float depthBiasClamp;
};
static_assert(sizeof(RenderStateDesc) == 64);
static_assert(offsetof(RenderStateDesc, colorBlend) == 8 && offsetof(RenderStateDesc, alphaBlend) == 18);
static_assert(offsetof(RenderStateDesc, writeDisable) == 28 && offsetof(RenderStateDesc, stencilReadMask) == 40);
static_assert(offsetof(RenderStateDesc, frontStencil) == 43 && offsetof(RenderStateDesc, backStencil) == 47);
static_assert(offsetof(RenderStateDesc, depthBias) == 52 && offsetof(RenderStateDesc, depthBiasClamp) == 60);

// Blend code helpers: Direct3D blend factors and operations.
namespace Blend {
constexpr uint16_t Zero = 1, One = 2, SrcColor = 3, InvSrcColor = 4, SrcAlpha = 5, InvSrcAlpha = 6, DestAlpha = 7,
                   InvDestAlpha = 8, DestColor = 9, InvDestColor = 10, SrcAlphaSat = 11, BlendFactor = 14,
                   InvBlendFactor = 15;
constexpr uint16_t Add = 1, Subtract = 2, RevSubtract = 3, Min = 4, Max = 5;
constexpr uint16_t Code(uint16_t source, uint16_t dest, uint16_t op) {
    return static_cast<uint16_t>(source | (dest << 6) | (op << 12));
}
}  // namespace Blend

// Direct3D comparison functions.
namespace Compare {
constexpr uint32_t Never = 1, Less = 2, Equal = 3, LessEqual = 4, Greater = 5, NotEqual = 6, GreaterEqual = 7,
                   Always = 8;
}

// The Adapter's default: depth test and write, back faces culled, less-or-equal, stencil masks
// 0xFF and stencil functions 1 (never) with stencil off.
RenderStateDesc DefaultRenderStateDesc();
