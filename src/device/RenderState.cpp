/*
 * Translates a Direct3D-style RenderStateDesc into GL values kept in gl_, once in the constructor,
 * so applying a state needs no translation. Helpers map numeric codes to GL enums; any code
 * without a mapping stops the program through Invalid with a message naming the field and value.
 */
#include "device/RenderState.h"

#include <epoxy/gl.h>

#include <cstdio>

#include "device/DeviceFailure.h"

namespace {

// Marked noreturn so the switch defaults below need no return value; snprintf cuts messages longer
// than the 96-byte buffer.
[[noreturn]] void Invalid(const char* what, unsigned value) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "render state: invalid %s %u", what, value);
    StopProgram(reason);
}

// Codes 0, 12, 13 and anything above 19 have no case and stop the program.
GLenum BlendFactor(unsigned factor) {
    switch (factor) {
        case 1: return GL_ZERO;
        case 2: return GL_ONE;
        case 3: return GL_SRC_COLOR;
        case 4: return GL_ONE_MINUS_SRC_COLOR;
        case 5: return GL_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_SRC_ALPHA;
        case 7: return GL_DST_ALPHA;
        case 8: return GL_ONE_MINUS_DST_ALPHA;
        case 9: return GL_DST_COLOR;
        case 10: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        case 14: return GL_CONSTANT_COLOR;
        case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
        case 16: return GL_SRC1_COLOR;
        case 17: return GL_ONE_MINUS_SRC1_COLOR;
        case 18: return GL_SRC1_ALPHA;
        case 19: return GL_ONE_MINUS_SRC1_ALPHA;
        default: Invalid("blend factor", factor);
    }
}

GLenum BlendOp(unsigned op) {
    switch (op) {
        case 1: return GL_FUNC_ADD;
        case 2: return GL_FUNC_SUBTRACT;
        case 3: return GL_FUNC_REVERSE_SUBTRACT;
        case 4: return GL_MIN;
        case 5: return GL_MAX;
        default: Invalid("blend operation", op);
    }
}

GLenum StencilOp(unsigned op) {
    switch (op) {
        case 0:  // a zero-filled description means "keep"
        case 1: return GL_KEEP;
        case 2: return GL_ZERO;
        case 3: return GL_REPLACE;
        case 4: return GL_INCR;
        case 5: return GL_DECR;
        case 6: return GL_INVERT;
        case 7: return GL_INCR_WRAP;
        case 8: return GL_DECR_WRAP;
        default: Invalid("stencil operation", op);
    }
}

}  // namespace

// Direct3D comparison values 1..8 map in order onto GL's NEVER..ALWAYS; 0 (a zero-filled field
// for a disabled test) reads as always.
uint32_t GlComparison(uint32_t d3dComparison) {
    if (d3dComparison == 0) return GL_ALWAYS;
    if (d3dComparison > 8) Invalid("comparison function", d3dComparison);
    // GL's comparison enums NEVER, LESS, EQUAL, LEQUAL, GREATER, NOTEQUAL, GEQUAL, ALWAYS are
    // consecutive, so code 4 gives GL_NEVER + 3, GL_LEQUAL.
    return GL_NEVER + (d3dComparison - 1);
}

RenderStateDesc DefaultRenderStateDesc() {
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite | RenderStateDesc::kCullBack;
    desc.depthFunc = Compare::LessEqual;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    // Index 3 of each stencil array is a comparison code; it takes effect only when kStencil is
    // set, which these flags leave off.
    desc.frontStencil[3] = 1;
    desc.backStencil[3] = 1;
    return desc;
}

RenderState::RenderState(const RenderStateDesc& desc) : desc_(desc) {
    const uint32_t flags = desc.flags;
    // Rasterizer. Front faces are clockwise as in Direct3D (GL's front face is set once).
    const uint32_t cull = flags & RenderStateDesc::kCullMask;
    // Any cull mode other than back or front turns culling off; cullFace then stays GL_BACK and is
    // unused.
    gl_.cull = cull == RenderStateDesc::kCullBack || cull == RenderStateDesc::kCullFront;
    gl_.cullFace = cull == RenderStateDesc::kCullFront ? GL_FRONT : GL_BACK;
    gl_.polygonMode = (flags & RenderStateDesc::kWireframe) ? GL_LINE : GL_FILL;
    gl_.scissor = (flags & RenderStateDesc::kScissor) != 0;
    gl_.multisample = (flags & RenderStateDesc::kMultisample) != 0;
    gl_.lineSmooth = (flags & RenderStateDesc::kAntialiasedLines) != 0;
    gl_.offsetUnits = static_cast<float>(desc.depthBias);
    gl_.offsetFactor = desc.slopeScaledDepthBias;
    gl_.offsetClamp = desc.depthBiasClamp;
    // A bias clamp alone does not enable polygon offset.
    gl_.polygonOffset = desc.depthBias != 0 || desc.slopeScaledDepthBias != 0.0f;

    // Depth-stencil.
    gl_.depthTest = (flags & RenderStateDesc::kDepthTest) != 0;
    gl_.depthWrite = (flags & RenderStateDesc::kDepthWrite) != 0;
    gl_.depthFunc = GlComparison(desc.depthFunc);
    gl_.stencil = (flags & RenderStateDesc::kStencil) != 0;
    // Without kStencil the masks, reference and codes are ignored and a pass-through state is
    // stored instead.
    if (gl_.stencil) {
        gl_.stencilReadMask = desc.stencilReadMask;
        gl_.stencilWriteMask = desc.stencilWriteMask;
        gl_.stencilRef = desc.stencilRef;
        // Indices 0 to 2 go through StencilOp and index 3 through GlComparison, so a zero-filled
        // array reads as keep, keep, keep, always.
        gl_.front = {StencilOp(desc.frontStencil[0]), StencilOp(desc.frontStencil[1]),
                     StencilOp(desc.frontStencil[2]), GlComparison(desc.frontStencil[3])};
        gl_.back = {StencilOp(desc.backStencil[0]), StencilOp(desc.backStencil[1]), StencilOp(desc.backStencil[2]),
                    GlComparison(desc.backStencil[3])};
    } else {
        gl_.front = gl_.back = {GL_KEEP, GL_KEEP, GL_KEEP, GL_ALWAYS};
    }

    // Blend: one described target applies to all five unless blending is independent.
    gl_.alphaToCoverage = (flags & RenderStateDesc::kAlphaToCoverage) != 0;
    const bool independent = (flags & RenderStateDesc::kIndependentBlend) != 0;
    for (int t = 0; t < 5; ++t) {
        const int source = independent ? t : 0;
        uint16_t color = desc.colorBlend[source];
        uint16_t alpha = desc.alphaBlend[source];
        GlBlendTarget& target = gl_.targets[t];
        // writeDisable bits are inverted into a write mask: 0 gives 0xF, all four channels, and
        // 0x8 gives 0x7.
        target.writeMask = static_cast<uint8_t>((desc.writeDisable[source] ^ 0xF) & 0xF);
        // With both codes zero, the target's blend fields are left as constructed and only its
        // write mask is set.
        if (color == 0 && alpha == 0) continue;
        // A missing half gets a default: colour one/zero/add, so the source replaces the target,
        // and alpha one/one/add.
        if (color == 0) color = Blend::Code(Blend::One, Blend::Zero, Blend::Add);
        if (alpha == 0) alpha = Blend::Code(Blend::One, Blend::One, Blend::Add);
        target.enable = true;
        // Bits 0-5 hold the source factor, bits 6-11 the destination factor and bits 12 upward the
        // operation; code 4485 = 5 | 6 << 6 | 1 << 12 gives SRC_ALPHA, ONE_MINUS_SRC_ALPHA, ADD.
        target.sourceColor = BlendFactor(color & 0x3F);
        target.destColor = BlendFactor((color >> 6) & 0x3F);
        target.opColor = BlendOp(color >> 12);
        target.sourceAlpha = BlendFactor(alpha & 0x3F);
        target.destAlpha = BlendFactor((alpha >> 6) & 0x3F);
        target.opAlpha = BlendOp(alpha >> 12);
    }
}
