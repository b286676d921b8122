#pragma once
#include <cmath>
#include <utility>

#include "deferred/GBufferFixture.h"
#include "graph/FrameLists.h"
#include "deferred/LightManager.h"
#include "deferred/ShadowMaps.h"
#include "graph/FrameLists.h"

// A chain of a chosen size with a 60-degree camera at (0, 0, -3) looking along +Z, the light
// manager, an RGBA16F destination image and helpers to draw boxes and read lit pixels.
class LightingTest : public GBufferTest {
protected:
    struct Rgb {
        float r = 0, g = 0, b = 0, a = 0;
    };

    void SetUp() override {
        GBufferTest::SetUp();
        if (!CurrentLightManager()) CreateLightManager(adapter());
        StartChain(64, 32);
    }

    LightManager& Manager() { return *CurrentLightManager(); }

    void StartChain(int w, int h, const Vector3& eye = {0, 0, -3}) {
        width_ = w;
        height_ = h;
        ctx.region = {0, 0, w, h};
        BeginChain(ctx, {w, h, false, true});
        ctx.camera.fieldOfView = 60.0f;
        ctx.camera.projection = Matrix4::Perspective(60.0f, float(w) / float(h), 0.1f, 100.0f);
        SetCamera(eye);
        ctx.camera.previousCamera = ctx.camera.camera;
        destination_ = Texture(LightManager::kImageFormat, uint32_t(w), uint32_t(h));
        const float zero[4] = {0, 0, 0, 0};
        draw().ClearTarget(*destination_, zero);
        draw().UnbindTargets();
    }

    void LookFrom(const Vector3& eye, const Vector3& direction) {
        const Basis b = LookToBasis(direction);
        ctx.camera.camera = Matrix4::FromBasis(b.right, b.up, b.forward, eye);
        ctx.camera.previousCamera = ctx.camera.camera;
    }

    // A white surface that reflects like Lambert under a light it faces head-on: no specular
    // reflectance, no metal, no image lighting.
    void WhiteMatte() {
        ctx.material = MaterialState{};
        for (int i = 0; i < 3; ++i) {
            ctx.material.baseColor[i] = 1.0f;
            ctx.material.specularColor[i] = 0.0f;
        }
        ctx.material.metalness = 0.0f;
        ctx.material.roughness = 0.5f;
    }

    void DrawBox(const Matrix4& world) {
        ctx.worldTransform = world;
        ctx.previousWorldTransform = world;
        Pass().DrawMesh(Cube().Buffers(), ctx);
        ctx.worldTransform = Matrix4::Identity();
        ctx.previousWorldTransform = ctx.worldTransform;
    }
    // The wall z = 0 (front face at z = -0.05) facing the camera.
    void DrawWall() { DrawBox(Matrix4::Scaling({40, 40, 0.1f})); }
    // The floor y = 0 (top face at y = 0).
    void DrawFloor() { DrawBox(Matrix4::Scaling({60, 0.1f, 200}) * Matrix4::Translation({0, -0.05f, 0})); }

    GpuResource& Destination() { return *destination_; }

    // Runs the composite into the destination and reads it back.
    void Light(GpuResource* environment = nullptr) {
        GpuResource& accumulation = Manager().AccumulationImage(uint32_t(width_), uint32_t(height_));
        Manager().Composite(ctx, accumulation, *destination_, environment);
        Read();
    }
    void Read() {
        const std::vector<uint8_t> bytes = ReadBack(*destination_);
        const size_t pitch = bytes.size() / size_t(height_);
        pixels_.assign(size_t(width_) * height_, Rgb{});
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                float v[4];
                for (int c = 0; c < 4; ++c) {
                    uint16_t h;
                    std::memcpy(&h, &bytes[size_t(y) * pitch + size_t(x) * 8 + size_t(c) * 2], 2);
                    v[c] = HalfToFloat(h);
                }
                pixels_[size_t(y) * width_ + x] = {v[0], v[1], v[2], v[3]};
            }
    }
    Rgb At(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    // The pixel a world point projects to.
    std::pair<int, int> PixelOf(const Vector3& p) const {
        const Matrix4 m = Matrix4::ViewFromCamera(ctx.camera.camera) * ctx.camera.projection;
        const Vector4 c{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                        p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1], 0,
                        p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3]};
        const float nx = c.x / c.w, ny = c.y / c.w;
        return {int((nx * 0.5f + 0.5f) * float(width_)), int((0.5f - ny * 0.5f) * float(height_))};
    }
    Rgb AtWorld(const Vector3& p) const {
        const auto [x, y] = PixelOf(p);
        return At(x, y);
    }

    int width_ = 64, height_ = 32;
    std::unique_ptr<GpuResource> destination_;
    std::vector<Rgb> pixels_;
};
