#pragma once
// Geometry operators drawn into a 128 x 128 G-buffer from a known camera, with analytic ray casts
// to compare against.
#include "deferred/GBufferFixture.h"
#include "scene/SceneTestSupport.h"
#include "graph/FrameLists.h"

class GeometryTest : public GBufferTest {
protected:
    static constexpr uint32_t kSize = 128;
    static constexpr float kFov = 60.0f;

    void SetUp() override {
        GBufferTest::SetUp();
        ctx.region = {0, 0, int32_t(kSize), int32_t(kSize)};
        ctx.camera.projection = Matrix4::Perspective(kFov, 1.0f, 0.1f, 100.0f);
        LookFrom({0, 0, -3});
        BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    }

    // A camera at eye looking at the origin.
    void LookFrom(const Vector3& eye) {
        const Basis b = LookToBasis(-eye);
        ctx.camera.camera = Matrix4::FromBasis(b.right, b.up, b.forward, eye);
        ctx.camera.previousCamera = ctx.camera.camera;
    }

    struct Ray {
        Vector3 origin, direction;
    };
    // The ray through a point of the target in pixels (row 0 at the top).
    Ray PixelRay(float px, float py) const {
        const Matrix4& c = ctx.camera.camera;
        const float t = std::tan(kFov * 3.14159265f / 360.0f);
        const float x = (px / kSize * 2.0f - 1.0f) * t;
        const float y = (1.0f - py / kSize * 2.0f) * t;
        const Vector3 right = RowVector(c, 0), up = RowVector(c, 1), forward = RowVector(c, 2);
        return {RowVector(c, 3), Normalize(right * x + up * y + forward)};
    }
    // Every texel of the normal target: xyz world normal, w view depth (65504 where empty).
    std::vector<Texel> NormalTexels() {
        GpuResource& target = Target(GBufferSet::kNormal);
        const std::vector<uint8_t> bytes = ReadBack(target);
        std::vector<Texel> out(size_t(target.Width()) * target.Height());
        for (size_t i = 0; i < out.size(); ++i)
            for (int c = 0; c < 4; ++c) {
                uint16_t h;
                std::memcpy(&h, &bytes[i * 8 + c * 2], 2);
                out[i].v[c] = HalfToFloat(h);
            }
        return out;
    }
    static bool Covered(const Texel& t) { return t[3] < 60000.0f; }
};
