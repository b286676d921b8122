#include "PostFixture.h"

#include "base/Matrix4.h"

class DofMotionTest : public PostTest {
protected:
    void SetUp() override {
        camera.nearDistance = 0.1f;
        camera.farDistance = 100.0f;
        camera.projection = Matrix4::Perspective(60.0f, 2.0f, 0.1f, 100.0f);
    }
    // A test at another frame size resizes the window for a while, as a production at that size would.
    struct WindowSize {
        WindowSize(Screen& s, uint32_t w, uint32_t h) : screen(s) { screen.Resize(int(w), int(h)); }
        ~WindowSize() { screen.Resize(int(kW), int(kH)); }
        Screen& screen;
    };
    // Device depth of a view distance for the camera's projection.
    float DeviceDepth(float z) const {
        const float n = camera.nearDistance, f = camera.farDistance;
        return f * (z - n) / (z * (f - n));
    }
    std::unique_ptr<GpuResource> Depth(float value, uint32_t w = kW, uint32_t h = kH) {
        return Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {value, 0, 0, 1}; }, w, h), w, h);
    }
    static Image Stripes(uint32_t h = kH) {
        return Fill(
            [](uint32_t x, uint32_t) -> std::array<float, 4> {
                const float v = (x / 4) % 2 ? 1.0f : 0.0f;
                return {v, v, v, 1.0f};
            },
            kW, h);
    }
    CameraBlock camera;
};

TEST_F(DofMotionTest, DofKeepsTheFocalPlaneSharpAndBlursTheFar) {
    // 360 rows: the largest circle follows the frame height (6 px here).
    constexpr uint32_t h = 360;
    WindowSize window(screen(), kW, h);
    const Image picture = Stripes(h);
    auto source = Upload(picture, kW, h);
    auto target = Target(kW, h);
    const DofSettings dof{0.45f, 1.0f, 0.075f};
    auto inFocus = Depth(DeviceDepth(1.0f), kW, h);
    ASSERT_TRUE(manager().RunDof(dof, *source, *inFocus, camera, *target, Full(kW, h)));
    ExpectSame(picture, Read(*target));

    auto far = Depth(DeviceDepth(50.0f), kW, h);
    manager().RunDof(dof, *source, *far, camera, *target, Full(kW, h));
    const Image blurred = Read(*target);
    // Stripes four pixels wide are mostly averaged away.
    EXPECT_GT(At(blurred, 17, 16, 0), 0.2f);
    EXPECT_LT(At(blurred, 17, 16, 0), 0.8f);
    EXPECT_GT(At(blurred, 21, 16, 0), 0.2f);
    EXPECT_LT(At(blurred, 21, 16, 0), 0.8f);
}

// A sharp red foreground (in focus) left of an edge against far grey stripes: the blur runs at
// half resolution, yet every in-focus pixel stays the sharp one up to the edge, and the blurred
// background beside it takes none of the red, neither through a 2x2 that straddles the edge (odd
// column) nor through the upsampling from the half-resolution texel next to it (even column).
TEST_F(DofMotionTest, DofKeepsInFocusEdgesCrispAtHalfResolution) {
    constexpr uint32_t h = 360;
    WindowSize window(screen(), kW, h);
    for (const uint32_t edge : {47u, 48u}) {
        const Image picture = Fill(
            [&](uint32_t x, uint32_t) -> std::array<float, 4> {
                const float v = (x / 2) % 2 ? 0.8f : 0.2f;
                return x < edge ? std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}
                                : std::array<float, 4>{v, v, v, 1.0f};
            },
            kW, h);
        auto source = Upload(picture, kW, h);
        auto depth = Upload(Fill(
                                [&](uint32_t x, uint32_t) -> std::array<float, 4> {
                                    return {DeviceDepth(x < edge ? 1.0f : 50.0f), 0, 0, 1};
                                },
                                kW, h),
                            kW, h);
        auto target = Target(kW, h);
        ASSERT_TRUE(manager().RunDof({0.45f, 1.0f, 0.075f}, *source, *depth, camera, *target, Full(kW, h)));
        const Image out = Read(*target);
        for (uint32_t y = 100; y < 110; ++y) {
            for (uint32_t x = 0; x < edge; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(At(out, x, y, c), At(picture, x, y, c), 1.0f / 255.0f) << x << "," << y;
            for (uint32_t x = edge; x < kW; ++x) {
                // Grey: the red channel no higher than the others.
                ASSERT_NEAR(At(out, x, y, 0), At(out, x, y, 1), 0.02f) << x << "," << y << " edge " << edge;
                ASSERT_GT(At(out, x, y, 1), 0.3f) << x << "," << y << ": the stripes are blurred";
                ASSERT_LT(At(out, x, y, 1), 0.7f) << x << "," << y;
            }
        }
    }
}

// One bright point far out of focus (circle of confusion 1), at 360 and 720 rows: a hexagon of
// circumradius 12 px per 720 rows, so the same share of the frame height at both, holding the
// point's energy, and filled: flat inside, without the streaks of taps too far apart. Its size is
// the area above half its inner level, as the diameter of a regular hexagon of that area.
TEST_F(DofMotionTest, DofSpreadsAPointIntoAFilledHexagonThatFollowsTheFrameHeight) {
    constexpr uint32_t w = 96;
    constexpr float energy = 1000.0f;
    const DofSettings dof{0.45f, 1.0f, 0.075f};
    const double hexagonArea = 1.5 * std::sqrt(3.0);  // per squared circumradius
    double diameterShare[2] = {0.0, 0.0};
    const uint32_t heights[2] = {360, 720};
    for (int run = 0; run < 2; ++run) {
        const uint32_t h = heights[run], cx = w / 2, cy = h / 2;
        const double radius = 12.0 * h / 720.0;
        WindowSize window(screen(), w, h);
        auto source = Upload(Fill(
                                 [&](uint32_t x, uint32_t y) -> std::array<float, 4> {
                                     const float v = x == cx && y == cy ? energy : 0.0f;
                                     return {v, v, v, 1.0f};
                                 },
                                 w, h),
                             w, h);
        auto depth = Depth(DeviceDepth(50.0f), w, h);
        auto target = Target(w, h);
        ASSERT_TRUE(manager().RunDof(dof, *source, *depth, camera, *target, Full(w, h)));
        const Image out = Read(*target);

        double sum = 0.0, inner = 0.0, innerSquares = 0.0;
        int innerCount = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const double v = At(out, x, y, 0, w), dx = double(x) - cx, dy = double(y) - cy;
                sum += v;
                if (dx * dx + dy * dy > 0.36 * radius * radius) continue;
                inner += v;
                innerSquares += v * v;
                ++innerCount;
            }
        EXPECT_NEAR(sum / energy, 1.0, 0.05) << h << " rows";
        const double level = inner / innerCount;
        const double spread = std::sqrt(std::max(innerSquares / innerCount - level * level, 0.0)) / level;
        EXPECT_LT(spread, 0.06) << h << " rows: the inside of the hexagon is streaked";

        int area = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) area += At(out, x, y, 0, w) > 0.5 * level;
        diameterShare[run] = 2.0 * std::sqrt(area / hexagonArea) / h;
        EXPECT_NEAR(diameterShare[run], 2.0 * radius / h, 0.1 * 2.0 * radius / h) << h << " rows";
    }
    EXPECT_NEAR(diameterShare[1] / diameterShare[0], 1.0, 0.1);
}

TEST_F(DofMotionTest, MotionBlurFollowsTheVelocityAndStopsWithoutIt) {
    // 360 rows: the longest blur follows the frame height (16 px here).
    constexpr uint32_t h = 360;
    const Image picture = Stripes(h);
    auto source = Upload(picture, kW, h);
    auto target = Target(kW, h);
    auto uniform = [&](float x, float y, float z, float w) {
        return Upload(Fill([&](uint32_t, uint32_t) -> std::array<float, 4> { return {x, y, z, w}; }, kW, h), kW, h);
    };
    auto normals = uniform(0, 0, -1, 5);
    const MotionBlurSettings motion{10.0f, 1.0f};
    auto still = uniform(0, 0, 0, 0);
    ASSERT_TRUE(manager().RunMotionBlur(motion, *source, nullptr, *still, *normals, *target, Full(kW, h)));
    ExpectSame(picture, Read(*target));

    // Sideways motion of 8 pixels smears the vertical stripes; vertical motion would not.
    auto sideways = uniform(0.25f, 0, 0, 0);
    manager().RunMotionBlur(motion, *source, nullptr, *sideways, *normals, *target, Full(kW, h));
    const Image smeared = Read(*target);
    EXPECT_GT(At(smeared, 33, 16, 0), 0.2f);
    EXPECT_LT(At(smeared, 33, 16, 0), 0.8f);
    auto upwards = uniform(0, 0.25f, 0, 0);
    manager().RunMotionBlur(motion, *source, nullptr, *upwards, *normals, *target, Full(kW, h));
    const Image along = Read(*target);
    EXPECT_NEAR(At(along, 33, 16, 0), At(picture, 33, 16, 0), 0.02f);
}

// A bright box in front of a textured wall, at 640 x 360 (longest blur 16 px). Moving sideways
// before the static wall, the box smears over the wall on both sides by its half exposure (the
// pixels' velocity x width x strength / 20) and the wall away from the box stays sharp; static
// before a moving wall, the box stays sharp, as the wall lies behind it.
TEST_F(DofMotionTest, MotionBlurSmearsWhatMovesOverWhatLiesBehindItOnly) {
    constexpr uint32_t w = 640, h = 360, left = 280, right = 360, top = 100, bottom = 260;
    constexpr float speed = 0.04375f, expected = speed * w * 0.5f;  // 14 px at strength 10
    auto inBox = [&](uint32_t x, uint32_t y) { return x >= left && x < right && y >= top && y < bottom; };
    const Image picture = Fill(
        [&](uint32_t x, uint32_t y) -> std::array<float, 4> {
            const float v = inBox(x, y) ? 8.0f : 0.2f + 0.2f * float((x / 3 + y / 5) % 2);
            return {v, v, v, 1.0f};
        },
        w, h);
    auto source = Upload(picture, w, h);
    auto normals = Upload(Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        return {0, 0, -1, inBox(x, y) ? 2.0f : 5.0f};
    }, w, h), w, h);
    auto target = Target(w, h);
    auto blur = [&](float boxSpeed, float wallSpeed) {
        auto velocity = Upload(Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
            return {inBox(x, y) ? boxSpeed : wallSpeed, 0, 0, 0};
        }, w, h), w, h);
        EXPECT_TRUE(manager().RunMotionBlur({10.0f, 1.0f}, *source, nullptr, *velocity, *normals, *target, Full(w, h)));
        return Read(*target);
    };
    // Pixels (box or wall) that differ from the picture.
    auto changedPixels = [&](const Image& out, bool box) {
        int changed = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const bool nearBox = y >= top && y < bottom && x + 16 >= left && x < right + 16;
                const float was = At(picture, x, y, 0, w);
                if ((box ? inBox(x, y) : !nearBox) && std::fabs(At(out, x, y, 0, w) - was) > HalfTolerance(was))
                    ++changed;
            }
        return changed;
    };

    const Image moving = blur(speed, 0.0f);
    // The smear's reach: the farthest wall pixel (from the box's edge) that the row-averaged
    // picture still shows brighter than the wall.
    auto excess = [&](uint32_t x) {
        float sum = 0.0f;
        for (uint32_t y = top + 40; y < bottom - 40; ++y) sum += At(moving, x, y, 0, w) - At(picture, x, y, 0, w);
        return sum / float(bottom - top - 80);
    };
    float reachRight = 0.0f, reachLeft = 0.0f;
    for (uint32_t d = 0; d < 40; ++d) {
        if (excess(right + d) > 0.05f) reachRight = float(d + 1);
        if (excess(left - 1 - d) > 0.05f) reachLeft = float(d + 1);
    }
    EXPECT_NEAR(reachRight, expected, 0.15f * expected);
    EXPECT_NEAR(reachLeft, expected, 0.15f * expected);
    EXPECT_EQ(changedPixels(moving, false), 0) << "wall pixels changed away from the moving box";

    EXPECT_EQ(changedPixels(blur(0.0f, speed), true), 0) << "the moving wall smeared over the static box";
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
