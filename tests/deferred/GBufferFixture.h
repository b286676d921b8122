/*
 * Gives each G-buffer test a render context whose chain is begun in SetUp, so targets exist before
 * the test body runs. Helpers reach the pass and targets through that context, build a cube mesh
 * on first use, and decode single half-float texels.
 */
#pragma once
#include "device/DeviceFixture.h"

#include "deferred/DeferredResources.h"
#include "deferred/GBufferSet.h"
#include "device/MeshLoader.h"
#include "graph/RenderContext.h"
#include "deferred/CubeMesh.h"

// A render context on the shared 64 x 32 Screen with a camera at (0, 0, -3) looking along +Z,
// a fresh chain, and helpers to read G-buffer texels.
class GBufferTest : public DeviceTest {
protected:
    struct Texel {
        float v[4] = {};
        float operator[](int i) const { return v[i]; }
    };

    void SetUp() override {
        ctx.screenWidth = 64;
        ctx.screenHeight = 32;
        ctx.region = {0, 0, 64, 32};
        SetCamera(Vector3{0, 0, -3});
        // Equal current and previous cameras mean no camera motion for velocity.
        ctx.camera.previousCamera = ctx.camera.camera;
        // Aspect 2 matches the 64 x 32 region.
        ctx.camera.projection = Matrix4::Perspective(60.0f, 2.0f, 0.1f, 100.0f);
        BeginChain(ctx, {64, 32, true, true});
    }

    void SetCamera(const Vector3& eye) {
        ctx.camera.camera = Matrix4::FromBasis({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, eye);
    }

    GBufferPass& Pass() { return ctx.deferred->pass; }
    GpuResource& Target(int index) { return *ctx.gbuffer->Target(index); }

    LoadedMeshBuffers& Cube() {
        if (!cube_) cube_ = CreateCubeMesh(adapter(), true);
        return *cube_;
    }

    // A half-float texel of an RGBA16F or RG16F texture.
    Texel At(GpuResource& texture, uint32_t x, uint32_t y) {
        // Reads back the whole texture on every call.
        const std::vector<uint8_t> bytes = ReadBack(texture);
        // Velocity targets hold two channels and the rest four, each 2 bytes; texel (1, 0) of a
        // four-channel texture starts at byte 8.
        const uint32_t channels = texture.Desc().format == GBufferSet::kVelocityFormat ? 2 : 4;
        Texel t;
        for (uint32_t c = 0; c < channels; ++c) {
            uint16_t h;
            std::memcpy(&h, &bytes[(size_t(y) * texture.Width() + x) * channels * 2 + c * 2], 2);
            t.v[c] = HalfToFloat(h);
        }
        return t;
    }

    RenderContext ctx;

private:
    std::unique_ptr<LoadedMeshBuffers> cube_;
};
