#pragma once
#include <cstdint>

#include "device/RenderStateDesc.h"

// GL state for one blend target.
struct GlBlendTarget {
    bool enable = false;
    uint32_t sourceColor = 0, destColor = 0, opColor = 0;
    uint32_t sourceAlpha = 0, destAlpha = 0, opAlpha = 0;
    uint8_t writeMask = 0xF;  // bit per channel, RGBA
    bool operator==(const GlBlendTarget&) const = default;
};

struct GlStencilFace {
    uint32_t fail = 0, depthFail = 0, pass = 0, func = 0;
    bool operator==(const GlStencilFace&) const = default;
};

// Everything a RenderStateDesc turns into, as GL enumerations, ready to be compared and applied.
struct GlRenderState {
    bool cull = false;
    uint32_t cullFace = 0;
    uint32_t polygonMode = 0;
    bool scissor = false;
    bool multisample = false;
    bool lineSmooth = false;
    bool polygonOffset = false;
    float offsetUnits = 0, offsetFactor = 0, offsetClamp = 0;
    bool depthTest = false;
    bool depthWrite = false;
    uint32_t depthFunc = 0;
    bool stencil = false;
    uint32_t stencilReadMask = 0, stencilWriteMask = 0, stencilRef = 0;
    GlStencilFace front, back;
    bool alphaToCoverage = false;
    GlBlendTarget targets[5];
    bool operator==(const GlRenderState&) const = default;
};

// GL comparison function for a Direct3D one (1 never .. 8 always; 0 reads as always).
uint32_t GlComparison(uint32_t d3dComparison);

// A cached render state: created once per distinct description hash.
class RenderState {
public:
    explicit RenderState(const RenderStateDesc& desc);
    const RenderStateDesc& Desc() const { return desc_; }
    const GlRenderState& Gl() const { return gl_; }

private:
    RenderStateDesc desc_;
    GlRenderState gl_;
};
