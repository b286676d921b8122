/*
 * A gtest fixture base shared by the GPU tests. SetUpTestSuite creates one headless graphics
 * context and installs a 64 x 32 Screen as the current screen, and the accessors then reach the
 * adapter and draw context through CurrentScreen, so they are valid only after that setup has
 * succeeded. The helpers create render-target textures and small constant buffers, copy textures
 * and buffers back through staging resources, decode RGBA8 pixels and half floats, and build
 * target sets. Two shader texts give a full-screen triangle at a depth read from slot 1 and a
 * constant colour read from slot 0.
 */
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/DisplaySettings.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GlslProgram.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "platform/GraphicsContext.h"

// One headless context and Screen (64 x 32) shared by every GPU test of this executable.
class DeviceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The function-local static runs its lambda once per process, although SetUpTestSuite runs
        // once per test suite, so every suite shares the same context and Screen. The context is
        // released from its unique_ptr and never deleted, so it lasts until the process ends.
        static GraphicsContext* context = [] {
            std::string error;
            auto created = CreateHeadlessContext(error);
            if (!created) {
                // On failure the lambda returns null, and the static keeps that null, so the
                // ASSERT below fails this suite and every later one.
                ADD_FAILURE() << error;
                return static_cast<GraphicsContext*>(nullptr);
            }
            DisplaySettings settings;
            settings.width = 64;
            settings.height = 32;
            SetCurrentScreen(std::make_unique<Screen>(*created, settings));
            return created.release();
        }();
        // A failing ASSERT here stops only this setup function, and the gtest failure it records
        // is reported for the suite.
        ASSERT_NE(context, nullptr);
    }

    Screen& screen() { return *CurrentScreen(); }
    Adapter& adapter() { return CurrentScreen()->GetAdapter(); }
    DrawContext& draw() { return adapter().GetDrawContext(); }

    std::unique_ptr<GpuResource> Texture(uint32_t format, uint32_t width, uint32_t height, uint32_t extraFlags = 0,
                                         const void* data = nullptr) {
        // Every texture made here is also a render target and a shader resource; extraFlags can
        // only add bits to these.
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                                 ResourceDesc::kShaderResource | extraFlags,
                                             format, width, height);
        return std::make_unique<GpuResource>(&adapter(), desc, data);
    }

    // Copies the texture (mip 0 of the given slice) through a staging texture and returns its bytes.
    std::vector<uint8_t> ReadBack(GpuResource& texture, uint32_t slice = 0) {
        ResourceDesc desc = texture.Desc();
        // Only the texture and cube bits of the source survive, and flags2 is cleared. The size,
        // format and mip count are copied from the source, so CopyResource sees matching shapes.
        desc.flags = (desc.flags & (ResourceDesc::kTexture | ResourceDesc::kCube)) | ResourceDesc::kUsageStaging;
        desc.flags2 = 0;
        GpuResource staging(&adapter(), desc);
        draw().CopyResource(staging, texture);
        // The subresource index is slice times the mip count, which is mip 0 of that slice. For
        // example, with 3 mips, slice 2 maps subresource 6.
        MappedSubresource mapped = staging.Map(MapMode::Read, slice * staging.MipCount());
        // The byte count is rowPitch times the height, with the height clamped to at least 1, so
        // any row padding is kept. Pixel() indexes rows by width * 4 and matches these bytes only
        // when rowPitch equals that.
        std::vector<uint8_t> bytes(static_cast<size_t>(mapped.rowPitch) * std::max(texture.Height(), 1u));
        std::memcpy(bytes.data(), mapped.data, bytes.size());
        staging.Unmap();
        return bytes;
    }

    // Copies a buffer through a staging buffer and returns its contents as elements of T.
    template <typename T>
    std::vector<T> ReadBackBuffer(GpuResource& buffer) {
        ResourceDesc desc = buffer.Desc();
        desc.flags = ResourceDesc::kUsageStaging;
        desc.flags2 = 0;
        GpuResource staging(&adapter(), desc);
        draw().CopyResource(staging, buffer);
        MappedSubresource mapped = staging.Map(MapMode::Read);
        // The element count truncates. For example, a 40-byte buffer read as float gives 10
        // values, and a 42-byte one also gives 10.
        std::vector<T> values(buffer.ByteSize() / sizeof(T));
        std::memcpy(values.data(), mapped.data, values.size() * sizeof(T));
        staging.Unmap();
        return values;
    }

    static std::array<uint8_t, 4> Pixel(const std::vector<uint8_t>& rgba8, uint32_t width, uint32_t x, uint32_t y) {
        // Tightly packed RGBA8 indexing. With width 64, pixel (3, 2) starts at byte (2 * 64 + 3) *
        // 4 = 524.
        const size_t at = (size_t(y) * width + x) * 4;
        return {rgba8[at], rgba8[at + 1], rgba8[at + 2], rgba8[at + 3]};
    }

    // The half layout is 1 sign bit, 5 exponent bits and 10 mantissa bits. Exponent 0 is zero or
    // subnormal, and exponent 31 is infinity (zero mantissa) or NaN.
    static float HalfToFloat(uint16_t h) {
        const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
        float value;
        if (exponent == 0) {
            // Subnormal values are mantissa * 2^-24. For example, 0x0001 gives about 5.96e-8.
            value = std::ldexp(float(mantissa), -24);
        } else if (exponent == 31) {
            value = mantissa ? NAN : INFINITY;
        } else {
            // The implicit leading 1 (0x400) with the exponent shifted by 15 + 10. For example,
            // 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.0.
            value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
        }
        return sign ? -value : value;
    }

    // A dynamic constant buffer holding one float4 at the slot, for the stages in the mask.
    std::unique_ptr<GpuResource> Float4Buffer(ProgramBindings& program, int slot, uint32_t stageMask, float x, float y,
                                              float z, float w) {
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kConstantBuffer | ResourceDesc::kUsageDynamic, 0, 16);
        desc.elementBits = 8;
        auto buffer = std::make_unique<GpuResource>(&adapter(), desc);
        SetColor(*buffer, x, y, z, w);
        // Only the GL name and stage mask are stored in the bindings, so the caller must keep the
        // returned buffer alive while the binding is used.
        program.constantBuffers[slot] = {buffer->GlName(), stageMask};
        return buffer;
    }
    std::unique_ptr<GpuResource> ColorBuffer(ProgramBindings& program, float r, float g, float b, float a) {
        // Slot 0 for the pixel stage matches binding 0 (Params) in kColorPS.
        return Float4Buffer(program, 0, 1u << kPixelStage, r, g, b, a);
    }
    std::unique_ptr<GpuResource> DepthBuffer(ProgramBindings& program, float depth) {
        // Slot 1 for the vertex stage matches binding 1 (Depth) in kFullScreenVS, which reads only
        // the x component.
        return Float4Buffer(program, 1, 1u << kVertexStage, depth, 0, 0, 0);
    }
    static void SetColor(GpuResource& buffer, float r, float g, float b, float a) {
        const float color[4] = {r, g, b, a};
        // WriteDiscard replaces the whole contents, and 16 bytes are written, so the buffer must
        // hold at least one float4.
        MappedSubresource mapped = buffer.Map(MapMode::WriteDiscard);
        std::memcpy(mapped.data, color, sizeof color);
        buffer.Unmap();
    }

    static TargetSet Targets(GpuResource* color, GpuResource* depth = nullptr) {
        TargetSet set;
        set.colorTargets[0] = color;
        set.depthTarget = depth;
        // The extent comes from the colour target, or else from the depth target. At least one of
        // them must be non-null, because sized is dereferenced.
        GpuResource* sized = color ? color : depth;
        set.right = static_cast<int32_t>(sized->Width());
        set.bottom = static_cast<int32_t>(sized->Height());
        return set;
    }
};

// Shader texts: a Direct3D-style clockwise full-screen triangle at a depth from the constant
// buffer, and a pixel shader writing the constant colour.
inline const char* kFullScreenVS = R"(#version 450
layout(std140, binding = 1) uniform Depth { vec4 gDepth; };
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
    gl_Position = vec4(p, gDepth.x, 1.0);
})";
// The vertex shader needs no vertex buffer. IDs 0, 1 and 2 give (-1, 1), (3, 1) and (-1, -3), one
// triangle whose interior covers the whole [-1, 1] clip square.
inline const char* kColorPS = R"(#version 450
layout(std140, binding = 0) uniform Params { vec4 gColor; };
layout(location = 0) out vec4 outColor;
void main() { outColor = gColor; })";
