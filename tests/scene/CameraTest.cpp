/*
 * Tests the camera operators by evaluating them in a Chain and checking the CameraBlock they leave
 * in the RenderContext. A camera matrix holds right, up and forward in rows 0 to 2 and the eye in
 * row 3. The previous matrix is the same camera evaluated at t - 0.001. Probe operators below a
 * camera record the time and block they were visited with. Expected values are worked out from the
 * defaults and a 1280 × 720 screen.
 */
#include <cmath>
#include <limits>

#include "SceneTestSupport.h"

namespace {

// cot(22.5 degrees) = 1 + sqrt(2); over the 16:9 aspect of 1280 x 720.
constexpr float kCot45 = 2.41421356f;
// kCot45 divided by 16/9: 2.41421356 × 9 / 16.
constexpr float kCot45Wide = 1.35799513f;
constexpr float kInvSqrt3 = 0.577350269f;
constexpr float kInvSqrt2 = 0.707106781f;

// Checks all sixteen entries of each of the three matrices, plus the near, far and field-of-view
// values.
bool FiniteBlock(const CameraBlock& c) {
    for (const Matrix4* m : {&c.camera, &c.previousCamera, &c.projection})
        for (const auto& row : m->m)
            for (float v : row)
                if (!std::isfinite(v)) return false;
    return std::isfinite(c.nearDistance) && std::isfinite(c.farDistance) && std::isfinite(c.fieldOfView);
}

}  // namespace

TEST(Camera, DefaultsLookFromFourFourFourTowardsTheOrigin) {
    Chain chain;
    Operator& camera = chain.Add("Camera");
    ProbeOp& probe = chain.Probe();
    chain.Link(probe, camera, "InScene");
    RenderContext ctx = FreshContext();
    Evaluate(camera, 3.0f, ctx);

    ASSERT_EQ(probe.visits.size(), 1u);
    EXPECT_EQ(probe.visits[0].time, 3.0f);
    // The scene below sees the block the camera set, and the block stays set afterwards.
    const CameraBlock& seen = probe.visits[0].camera;
    EXPECT_EQ(seen.camera, ctx.camera.camera);
    const Matrix4& m = ctx.camera.camera;
    // From (4, 4, 4) towards the origin, forward is (-1, -1, -1)/√3 and right is (-1, 0, 1)/√2. Up
    // is their cross product, (-1, 2, -1)/√6.
    EXPECT_VEC(RowVector(m, 0), -kInvSqrt2, 0, kInvSqrt2);
    EXPECT_VEC(RowVector(m, 1), -0.40824829f, 0.81649658f, -0.40824829f);
    EXPECT_VEC(RowVector(m, 2), -kInvSqrt3, -kInvSqrt3, -kInvSqrt3);
    EXPECT_VEC(RowVector(m, 3), 4, 4, 4);
    EXPECT_EQ(m.Row(2).w, 0.0f);
    EXPECT_EQ(m.Row(3).w, 1.0f);
    // Nothing is animated: the previous matrix is the same.
    EXPECT_EQ(ctx.camera.previousCamera, m);

    const Matrix4& p = ctx.camera.projection;
    EXPECT_NEAR(p.m[0][0], kCot45Wide, 1e-5f);
    EXPECT_NEAR(p.m[1][1], kCot45, 1e-5f);
    // m[3][2] is -near × m[2][2] = -0.1 × 1.0000488. Together with m[2][3] = 1 and m[3][3] = 0,
    // this gives w = z with depth mapped from near to far.
    EXPECT_NEAR(p.m[2][2], 1.0000488f, 1e-6f);  // 2048 / 2047.9
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -0.10000488f, 1e-7f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_FLOAT_EQ(ctx.camera.nearDistance, 0.1f);
    EXPECT_FLOAT_EQ(ctx.camera.farDistance, 2048.0f);
    EXPECT_FLOAT_EQ(ctx.camera.fieldOfView, 45.0f);
    // Cameras leave the world transforms alone.
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());
}

TEST(Camera, OffsetMovesAlongTheCamerasOwnAxesAndPreviousIsOneMillisecondEarlier) {
    Chain chain;
    Operator& camera = chain.Add("Camera");
    Set(camera, "PositionOffset.Z", -2.0f);
    RenderContext ctx = FreshContext();
    Evaluate(camera, 0.0f, ctx);
    // Two units backwards along forward (-1, -1, -1) / sqrt(3).
    EXPECT_VEC(RowVector(ctx.camera.camera, 3), 5.15470054f, 5.15470054f, 5.15470054f);

    Set(camera, "PositionOffset.Z", 0.0f);
    Set(camera, "PositionOffset.X", 1.0f);
    Set(camera, "PositionOffset.Y", 1.0f);
    Evaluate(camera, 0.0f, ctx);
    // The eye moves one unit along right (-0.707, 0, 0.707) and one along up (-0.408, 0.816,
    // -0.408).
    EXPECT_VEC(RowVector(ctx.camera.camera, 3), 4 - kInvSqrt2 - 0.40824829f, 4.81649658f, 4 + kInvSqrt2 - 0.40824829f);

    // Position.X follows time: the previous eye is where it was at t - 0.001.
    Operator& clock = chain.Add("Time");
    chain.Link(clock, camera, "Position.X");
    Set(camera, "PositionOffset.X", 0.0f);
    Set(camera, "PositionOffset.Y", 0.0f);
    Evaluate(camera, 2.0f, ctx);
    // Time drives Position.X, so at t = 2 the eye's x is 2. The previous matrix is evaluated at
    // 1.999, and y is not linked, so it stays 4.
    EXPECT_FLOAT_EQ(ctx.camera.camera.m[3][0], 2.0f);
    EXPECT_FLOAT_EQ(ctx.camera.previousCamera.m[3][0], 1.999f);
    EXPECT_FLOAT_EQ(ctx.camera.previousCamera.m[3][1], 4.0f);
}

TEST(Camera, TargetCameraOrbitsYawPitchAndRoll) {
    Chain chain;
    Operator& camera = chain.Add("TargetCamera");
    RenderContext ctx = FreshContext();
    Evaluate(camera, 0.0f, ctx);
    const Matrix4& m = ctx.camera.camera;
    // The default eye sits one unit behind the target on -Z, looking along +Z with identity axes.
    EXPECT_VEC(RowVector(m, 3), 0, 0, -1);
    EXPECT_VEC(RowVector(m, 2), 0, 0, 1);
    EXPECT_VEC(RowVector(m, 0), 1, 0, 0);
    EXPECT_VEC(RowVector(m, 1), 0, 1, 0);

    Set(camera, "Yaw", 90.0f);
    Evaluate(camera, 0.0f, ctx);
    // A yaw of 90 moves the eye to -X facing +X, with right turning to -Z.
    EXPECT_VEC(RowVector(m, 3), -1, 0, 0);
    EXPECT_VEC(RowVector(m, 2), 1, 0, 0);
    EXPECT_VEC(RowVector(m, 0), 0, 0, -1);
    EXPECT_VEC(RowVector(m, 1), 0, 1, 0);

    // Roll 90: right becomes the old up, up the negated old right.
    Set(camera, "Yaw", 0.0f);
    Set(camera, "Roll", 90.0f);
    Evaluate(camera, 0.0f, ctx);
    EXPECT_VEC(RowVector(m, 0), 0, 1, 0);
    EXPECT_VEC(RowVector(m, 1), -1, 0, 0);
    EXPECT_VEC(RowVector(m, 2), 0, 0, 1);

    // Pitch 90 lifts the eye above the target, looking straight down: right stays +X, up is +Z.
    Set(camera, "Roll", 0.0f);
    Set(camera, "Pitch", 90.0f);
    Set(camera, "Position.X", 3.0f);
    Evaluate(camera, 0.0f, ctx);
    // The target is at (3, 0, 0) and the eye sits one unit above it.
    EXPECT_VEC(RowVector(m, 3), 3, 1, 0);
    EXPECT_VEC(RowVector(m, 2), 0, -1, 0);
    EXPECT_VEC(RowVector(m, 0), 1, 0, 0);
    EXPECT_VEC(RowVector(m, 1), 0, 0, 1);

    // Both passes evaluate every angle at their own time.
    Operator& clock = chain.Add("Time");
    chain.Link(clock, camera, "Yaw");
    Set(camera, "Pitch", 0.0f);
    Set(camera, "Position.X", 0.0f);
    // Yaw equals time, so t = 90 gives a yaw of 90. The previous pass at t - 0.001 uses a yaw of
    // 89.999.
    Evaluate(camera, 90.0f, ctx);
    EXPECT_VEC(RowVector(ctx.camera.camera, 3), -1, 0, 0);
    // Yaw 89.999 degrees: x = -cos(0.001 degrees) ~ -1, z = -sin(...) ~ -1.745e-5.
    EXPECT_NEAR(ctx.camera.previousCamera.m[3][2], -1.7453e-5f, 2e-6f);
}

TEST(Camera, AspectComesFromTheRegion) {
    Chain chain;
    Operator& camera = chain.Add("Camera");
    RenderContext ctx = FreshContext();
    ctx.region = {10, 20, 400, 200};
    Evaluate(camera, 0.0f, ctx);
    // A 400 × 200 region has aspect 2, so the horizontal scale is half the vertical one.
    EXPECT_FLOAT_EQ(ctx.camera.projection.m[0][0] * 2.0f, ctx.camera.projection.m[1][1]);

    // No height: the screen's 16:9; no screen either: square.
    ctx.region = {0, 0, 640, 0};
    Evaluate(camera, 0.0f, ctx);
    EXPECT_NEAR(ctx.camera.projection.m[0][0], kCot45Wide, 1e-5f);
    ctx.screenWidth = ctx.screenHeight = 0;
    Evaluate(camera, 0.0f, ctx);
    EXPECT_FLOAT_EQ(ctx.camera.projection.m[0][0], ctx.camera.projection.m[1][1]);
    EXPECT_TRUE(FiniteBlock(ctx.camera));
}

TEST(Camera, DegenerateInputsGiveFiniteCameras) {
    Chain chain;
    Operator& camera = chain.Add("Camera");
    RenderContext ctx = FreshContext();
    // No direction: looks along +Z from its position.
    Set(camera, "Direction.X", 0.0f);
    Set(camera, "Direction.Y", 0.0f);
    Set(camera, "Direction.Z", 0.0f);
    // The zero field of view and the equal near and far planes are all degenerate inputs.
    Set(camera, "FOV", 0.0f);
    Set(camera, "zNear", 5.0f);
    Set(camera, "zFar", 5.0f);
    Evaluate(camera, 0.0f, ctx);
    EXPECT_TRUE(FiniteBlock(ctx.camera));
    EXPECT_EQ(ctx.camera.camera, Matrix4::Translation({4, 4, 4}));
    // A zero field of view is raised to 0.01 degrees.
    EXPECT_FLOAT_EQ(ctx.camera.fieldOfView, 0.01f);
    EXPECT_FLOAT_EQ(ctx.camera.nearDistance, 5.0f);
    // When far does not exceed near, far is pushed just beyond it: 5 becomes 5.005.
    EXPECT_FLOAT_EQ(ctx.camera.farDistance, 5.005f);
    EXPECT_GT(ctx.camera.projection.m[1][1], 0.0f);

    // Straight up: right stays +X, up turns to -Z.
    Set(camera, "Direction.Y", 2.0f);
    Set(camera, "zFar", 1.0f);
    Evaluate(camera, 0.0f, ctx);
    EXPECT_TRUE(FiniteBlock(ctx.camera));
    EXPECT_VEC(RowVector(ctx.camera.camera, 0), 1, 0, 0);
    EXPECT_VEC(RowVector(ctx.camera.camera, 1), 0, 0, -1);

    // A target camera sitting on its target.
    Operator& target = chain.Add("TargetCamera");
    Set(target, "CamOffset.Z", 0.0f);
    Evaluate(target, 0.0f, ctx);
    EXPECT_TRUE(FiniteBlock(ctx.camera));
    EXPECT_EQ(ctx.camera.camera, Matrix4::Identity());
}

TEST(Camera, ImageCamerasShiftTimeAndTheOrthographicOneKeepsTheFieldOfView) {
    Chain chain;
    Operator& camera = chain.Add("ImageCamera");
    ProbeOp& image = chain.Probe(PropertyType::Image);
    Operator& clock = chain.Add("Time");
    chain.Link(image, camera, "InScene");
    chain.Link(clock, camera, "Position.X");
    // TimeOffset shifts the time for the camera's own inputs and for the image below it: 1 + 2 =
    // 3.
    Set(camera, "TimeOffset", 2.0f);
    RenderContext ctx = FreshContext();
    Evaluate(camera, 1.0f, ctx);
    ASSERT_EQ(image.visits.size(), 1u);
    EXPECT_EQ(image.visits[0].time, 3.0f);
    EXPECT_FLOAT_EQ(ctx.camera.camera.m[3][0], 3.0f);
    // The previous matrix uses the shifted time minus 0.001, so 2.999.
    EXPECT_FLOAT_EQ(ctx.camera.previousCamera.m[3][0], 2.999f);

    Operator& target = chain.Add("ImageTargetCam");
    ProbeOp& targetImage = chain.Probe(PropertyType::Image);
    chain.Link(targetImage, target, "InImage");
    Set(target, "TimeOffset", -0.5f);
    Evaluate(target, 1.0f, ctx);
    ASSERT_EQ(targetImage.visits.size(), 1u);
    EXPECT_EQ(targetImage.visits[0].time, 0.5f);
    EXPECT_VEC(RowVector(ctx.camera.camera, 3), 0, 0, -1);

    Operator& ortho = chain.Add("ImageOrthoTargetCam");
    // Set on the incoming block. The orthographic camera passes the field of view through rather
    // than computing its own.
    ctx.camera.fieldOfView = 60.0f;
    Evaluate(ortho, 0.0f, ctx);
    const Matrix4& p = ctx.camera.projection;
    // Height 4 over 16:9: half-width 64/9.
    EXPECT_FLOAT_EQ(p.m[0][0], 0.140625f);
    EXPECT_FLOAT_EQ(p.m[1][1], 0.25f);
    // m[2][2] is 1/(far - near) = 1/1023.99, and m[3][2] is -near times that. m[3][3] = 1 with
    // m[2][3] = 0 leaves w at 1.
    EXPECT_NEAR(p.m[2][2], 9.76571646e-4f, 1e-9f);
    EXPECT_NEAR(p.m[3][2], -9.76571646e-6f, 1e-11f);
    EXPECT_EQ(p.m[3][3], 1.0f);
    EXPECT_EQ(p.m[2][3], 0.0f);
    EXPECT_FLOAT_EQ(ctx.camera.nearDistance, 0.01f);
    EXPECT_FLOAT_EQ(ctx.camera.farDistance, 1024.0f);
    EXPECT_FLOAT_EQ(ctx.camera.fieldOfView, 60.0f);
    // A zero height must not divide by zero in the scales.
    Set(ortho, "Height", 0.0f);
    Evaluate(ortho, 0.0f, ctx);
    EXPECT_TRUE(FiniteBlock(ctx.camera));
}

TEST(Camera, BlendMixesTheTwoBlocksElementByElement) {
    Chain chain;
    Operator& blend = chain.Add("ImageCameraBlend");
    Operator& first = chain.Add("ImageCamera");
    Operator& second = chain.Add("ImageTargetCam");
    ProbeOp& main = chain.Probe(PropertyType::Image);
    Set(second, "FOV", 90.0f);
    chain.Link(first, blend, "Camera 1");
    chain.Link(second, blend, "Camera 2");
    chain.Link(main, blend, "ImageMain");

    // Each camera is evaluated on its own first to capture the blocks the blend should reproduce
    // at factors 0 and 1.
    RenderContext ctx = FreshContext();
    Evaluate(first, 0.0f, ctx);
    const CameraBlock a = ctx.camera;
    Evaluate(second, 0.0f, ctx);
    const CameraBlock b = ctx.camera;

    auto same = [](const CameraBlock& x, const CameraBlock& y) {
        return x.camera == y.camera && x.previousCamera == y.previousCamera && x.projection == y.projection &&
               x.nearDistance == y.nearDistance && x.farDistance == y.farDistance && x.fieldOfView == y.fieldOfView;
    };
    // The default factor gives Camera 1 exactly. The image below is visited once, with that same
    // block.
    Evaluate(blend, 0.0f, ctx);
    EXPECT_TRUE(same(ctx.camera, a));
    ASSERT_EQ(main.visits.size(), 1u);
    EXPECT_TRUE(same(main.visits[0].camera, a));
    Set(blend, "Blend Factor", 1.0f);
    Evaluate(blend, 0.0f, ctx);
    EXPECT_TRUE(same(ctx.camera, b));

    Set(blend, "Blend Factor", 0.5f);
    Evaluate(blend, 0.0f, ctx);
    const CameraBlock& c = ctx.camera;
    // Eyes (4, 4, 4) and (0, 0, -1); rights (-1, 0, 1) / sqrt(2) and (1, 0, 0): not re-normalised.
    EXPECT_VEC(RowVector(c.camera, 3), 2, 2, 1.5f);
    EXPECT_VEC(RowVector(c.camera, 0), 0.146446609f, 0, 0.353553391f);
    // The average of 2.414 (45 degrees) and 1 (90 degrees). m[0][0] is the average of 1.358 and
    // 0.5625, and the field of view averages 45 and 90.
    EXPECT_NEAR(c.projection.m[1][1], 1.70710678f, 1e-5f);
    EXPECT_NEAR(c.projection.m[0][0], 0.960247565f, 1e-5f);
    EXPECT_FLOAT_EQ(c.fieldOfView, 67.5f);
    EXPECT_FLOAT_EQ(c.farDistance, 2048.0f);

    // A factor that cannot blend keeps Camera 1.
    Set(blend, "Blend Factor", std::numeric_limits<float>::quiet_NaN());
    // A NaN factor falls back to Camera 1 instead of producing a NaN block.
    Evaluate(blend, 0.0f, ctx);
    EXPECT_TRUE(same(ctx.camera, a));
}
