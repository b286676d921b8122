#include "PostFixture.h"

#include "base/Matrix4.h"

class DofMotionTest : public PostTest {
protected:
    void SetUp() override {
        camera.nearDistance = 0.1f;
        camera.farDistance = 100.0f;
        camera.projection = Matrix4::Perspective(60.0f, 2.0f, 0.1f, 100.0f);
    }
    // Device depth of a view distance for the camera's projection.
    float DeviceDepth(float z) const {
        const float n = camera.nearDistance, f = camera.farDistance;
        return f * (z - n) / (z * (f - n));
    }
    std::unique_ptr<GpuResource> Depth(float value) {
        return Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {value, 0, 0, 1}; }));
    }
    static Image Stripes() {
        return Fill([](uint32_t x, uint32_t) -> std::array<float, 4> {
            const float v = (x / 4) % 2 ? 1.0f : 0.0f;
            return {v, v, v, 1.0f};
        });
    }
    CameraBlock camera;
};

TEST_F(DofMotionTest, DofKeepsTheFocalPlaneSharpAndBlursTheFar) {
    const Image picture = Stripes();
    auto source = Upload(picture);
    auto target = Target();
    const DofSettings dof{0.45f, 1.0f, 0.075f};
    auto inFocus = Depth(DeviceDepth(1.0f));
    ASSERT_TRUE(manager().RunDof(dof, *source, *inFocus, camera, *target, Full()));
    ExpectSame(picture, Read(*target));

    auto far = Depth(DeviceDepth(50.0f));
    manager().RunDof(dof, *source, *far, camera, *target, Full());
    const Image blurred = Read(*target);
    // Stripes four pixels wide are mostly averaged away.
    EXPECT_GT(At(blurred, 17, 16, 0), 0.2f);
    EXPECT_LT(At(blurred, 17, 16, 0), 0.8f);
    EXPECT_GT(At(blurred, 21, 16, 0), 0.2f);
    EXPECT_LT(At(blurred, 21, 16, 0), 0.8f);
}

TEST_F(DofMotionTest, MotionBlurFollowsTheVelocityAndStopsWithoutIt) {
    const Image picture = Stripes();
    auto source = Upload(picture);
    auto target = Target();
    auto normals = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, -1, 5}; }));
    const MotionBlurSettings motion{10.0f, 1.0f};
    auto still = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, 0, 0}; }));
    ASSERT_TRUE(manager().RunMotionBlur(motion, *source, nullptr, *still, *normals, *target, Full()));
    ExpectSame(picture, Read(*target));

    // Sideways motion of 16 pixels smears the vertical stripes; vertical motion would not.
    auto sideways = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.25f, 0, 0, 0}; }));
    manager().RunMotionBlur(motion, *source, nullptr, *sideways, *normals, *target, Full());
    const Image smeared = Read(*target);
    EXPECT_GT(At(smeared, 33, 16, 0), 0.2f);
    EXPECT_LT(At(smeared, 33, 16, 0), 0.8f);
    auto upwards = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0.25f, 0, 0}; }));
    manager().RunMotionBlur(motion, *source, nullptr, *upwards, *normals, *target, Full());
    const Image along = Read(*target);
    EXPECT_NEAR(At(along, 33, 16, 0), At(picture, 33, 16, 0), 0.02f);
}

TEST_F(DofMotionTest, MotionTargetsFollowTheRegionSize) {
    auto velocity = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0, 0, 0, 0}; }));
    ASSERT_TRUE(manager().RunVelocityStep({}, *velocity, Region{0, 0, 40, 24}));
    EXPECT_EQ(manager().MotionTarget(0)->Width(), 20u);
    EXPECT_EQ(manager().MotionTarget(0)->Height(), 12u);
    EXPECT_EQ(manager().MotionTarget(2)->Width(), 10u);
    ASSERT_TRUE(manager().RunVelocityStep({}, *velocity, Full()));
    EXPECT_EQ(manager().MotionTarget(1)->Width(), 16u);
    EXPECT_EQ(manager().MotionTarget(2)->Height(), 8u);
}
