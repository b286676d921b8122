/*
 * Checks each post-processing pass of the shared manager on its own. Each test uploads a CPU-built
 * picture, runs one pass into a half-float target over the full region and reads it back. The
 * result is then compared with a CPU reference, such as the filmic curve followed by sRGB, or with
 * properties like identity at default settings, symmetry or bounded energy.
 */
#include "PostFixture.h"

#include <cmath>

namespace {
// A rational filmic curve clamped to 0..1. For example, 0 maps to 0, and 1 maps to 2.54 / 3.16 ≈
// 0.804. Large inputs tend to 2.51 / 2.43 and so clamp to 1.
float FilmicCurve(float x) {
    return std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}
// The input is clamped before the standard sRGB encode, so saturated filmic output gives exactly
// 1.
float LinearToSrgb(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
}  // namespace

// Every program index below kProgramCount must have built, or the passes that use it could not
// run.
TEST_F(PostTest, EveryPassBuilds) {
    for (int p = 0; p < PostProcessManager::kProgramCount; ++p)
        EXPECT_NE(manager().Get(PostProcessManager::Program(p)), nullptr) << "program " << p;
}

TEST_F(PostTest, ToneMappingFollowsTheFilmicCurveAndExposure) {
    // Levels repeat every seven columns, so columns 0..6 of any row hold each level once. Green is
    // half and blue is double, which pushes 16 × 2 × 2.5 well into the clamped top of the curve.
    const float levels[] = {0.0f, 0.05f, 0.18f, 0.5f, 1.0f, 4.0f, 16.0f};
    auto source = Upload(Fill([&](uint32_t x, uint32_t) -> std::array<float, 4> {
        const float v = levels[x % 7];
        return {v, v * 0.5f, v * 2.0f, 1.0f};
    }));
    auto target = Target();
    for (float exposure : {1.0f, 2.5f}) {
        // The second setting stays 0 here. The sharpening test below compares exactly this against
        // 1.
        ASSERT_TRUE(manager().RunToneMapping({exposure, 0.0f}, *source, *target, Full()));
        const Image out = Read(*target);
        for (uint32_t x = 0; x < 7; ++x) {
            const float v = levels[x];
            const float expected[3] = {v, v * 0.5f, v * 2.0f};
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(At(out, x, 3, c), LinearToSrgb(FilmicCurve(expected[c] * exposure)), 2e-3f)
                    << "level " << v << " exposure " << exposure;
        }
    }
}

TEST_F(PostTest, SharpeningLeavesAFlatAreaAndRaisesEdgeContrast) {
    auto source = Upload(Fill([](uint32_t x, uint32_t) -> std::array<float, 4> {
        // A hard step at x = 32 between 0.1 and 0.6. Column 31 is the last dark one and column 32
        // the first bright one.
        const float v = x < 32 ? 0.1f : 0.6f;
        return {v, v, v, 1.0f};
    }));
    auto target = Target();
    manager().RunToneMapping({1.0f, 0.0f}, *source, *target, Full());
    const Image plain = Read(*target);
    manager().RunToneMapping({1.0f, 1.0f}, *source, *target, Full());
    const Image sharp = Read(*target);
    // Column 10 is far from the step, so sharpening must leave it within 1e-3. The 0.005 margins
    // below require the dark side to get darker and the bright side brighter.
    EXPECT_NEAR(At(sharp, 10, 10, 0), At(plain, 10, 10, 0), 1e-3f);
    EXPECT_LT(At(sharp, 31, 10, 0), At(plain, 31, 10, 0) - 0.005f);
    EXPECT_GT(At(sharp, 32, 10, 0), At(plain, 32, 10, 0) + 0.005f);
}

TEST_F(PostTest, FxaaSmoothsADiagonalEdgeAndLeavesFlatAreas) {
    // A hard staircase edge: white above the line y = x / 2, black below.
    auto source = Upload(Fill([](uint32_t x, uint32_t y) -> std::array<float, 4> {
        // Since 2y < x, the upper-right half of the picture is white. For example, (60, 2) is
        // white and (2, 28) is black, the two pixels checked at the end.
        const float v = (2 * y < x) ? 1.0f : 0.0f;
        return {v, v, v, 1.0f};
    }));
    auto target = Target();
    ASSERT_TRUE(manager().RunFxaa(*source, *target, Full()));
    const Image out = Read(*target);
    int blended = 0;
    // Border rows and columns are skipped, and more than 20 interior pixels must fall strictly
    // between 0.05 and 0.95.
    for (uint32_t x = 4; x < 60; ++x)
        for (uint32_t y = 1; y < 31; ++y) {
            const float v = At(out, x, y, 0);
            if (v > 0.05f && v < 0.95f) ++blended;
        }
    EXPECT_GT(blended, 20) << "pixels along the edge get intermediate values";
    // Far from the edge nothing changes.
    EXPECT_FLOAT_EQ(At(out, 60, 2, 0), 1.0f);
    EXPECT_FLOAT_EQ(At(out, 2, 28, 0), 0.0f);
}

TEST_F(PostTest, ColourCorrectionFamilyIsTheIdentityAtDefaults) {
    // The picture's values reach almost 4, so the half-precision tolerance has to scale with the
    // value.
    const Image picture = Varied();
    auto source = Upload(picture);
    auto target = Target();
    PostProcessManager& m = manager();
    // Default-constructed settings must pass the picture through unchanged in every member of the
    // family.
    ASSERT_TRUE(m.RunColorCorrection({}, *source, *target, Full()));
    ExpectSame(picture, Read(*target));
    ASSERT_TRUE(m.RunSplitToning({}, *source, nullptr, *target, Full()));
    ExpectSame(picture, Read(*target));
    ASSERT_TRUE(m.RunCCColor({}, *source, nullptr, *target, Full()));
    ExpectSame(picture, Read(*target));
    ASSERT_TRUE(m.RunCCHsl({}, *source, nullptr, *target, Full()));
    ExpectSame(picture, Read(*target));
    ASSERT_TRUE(m.RunCCTone({}, *source, nullptr, *target, Full()));
    ExpectSame(picture, Read(*target));
}

TEST_F(PostTest, ColourCorrectionAndToneControlsChangeThePicture) {
    auto source = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.5f, 0.25f, 0.1f, 1.0f}; }));
    auto target = Target();
    PostProcessManager& m = manager();
    ColorCorrectionSettings correction;
    correction.mul[0] = 2.0f;
    correction.saturation = 0.0f;
    m.RunColorCorrection(correction, *source, *target, Full());
    Image out = Read(*target);
    // Red 0.5 doubled by mul[0] gives 1.0, then zero saturation collapses all channels to this
    // luma: 0.2126 + 0.1788 + 0.0072 ≈ 0.399. Matching it shows the multiply is applied before the
    // desaturation.
    const float luma = 0.2126f * 1.0f + 0.7152f * 0.25f + 0.0722f * 0.1f;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(At(out, 5, 5, c), luma, 2e-3f);

    CCToneSettings tone;
    tone.exposure = 1.0f;
    m.RunCCTone(tone, *source, nullptr, *target, Full());
    out = Read(*target);
    // Exposure 1 is expected to double red from 0.5 to 1.0.
    EXPECT_NEAR(At(out, 5, 5, 0), 1.0f, 2e-3f);
}

TEST_F(PostTest, ZeroGrainAndInvertAtZeroLeaveThePicture) {
    const Image picture = Varied();
    auto source = Upload(picture);
    auto target = Target();
    // With the first grain value at 0 the picture must pass through. A value of 50 must then
    // change more than a quarter of all channels by over 0.01.
    ASSERT_TRUE(manager().RunGrain({0.0f, 0.0f, 0.0f, 0.8f}, *source, *target, Full(), 3.0f));
    ExpectSame(picture, Read(*target));
    ASSERT_TRUE(manager().RunInvert({0.0f, 0.0f}, *source, nullptr, *target, Full()));
    ExpectSame(picture, Read(*target));

    manager().RunGrain({50.0f, 0.0f, 0.0f, 0.8f}, *source, *target, Full(), 3.0f);
    const Image grainy = Read(*target);
    int changed = 0;
    for (size_t i = 0; i < picture.size(); ++i) changed += std::fabs(grainy[i] - picture[i]) > 0.01f;
    EXPECT_GT(changed, int(picture.size() / 4));
}

TEST_F(PostTest, BloomOfOneBrightPixelIsSymmetricAndBounded) {
    // 64 x 32 bright texel block centred on (32, 16), a corner of every level of the bloom chain, so
    // each level sees it symmetrically.
    auto bright = [](uint32_t x, uint32_t y) { return (x == 31 || x == 32) && (y == 15 || y == 16); };
    // A 2 x 2 block of value 100 at columns 31–32 and rows 15–16. Its centre is (31.5, 15.5), so
    // column 32 + d mirrors 31 − d and row 16 + d mirrors 15 − d.
    auto source = Upload(Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        const float v = bright(x, y) ? 100.0f : 0.0f;
        return {v, v, v, 1.0f};
    }));
    auto target = Target();
    ASSERT_TRUE(manager().RunBloom({1.0f, 6.0f, 6.0f, 1.0f}, *source, *target, Full()));
    const Image out = Read(*target);
    double glow = 0.0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            if (!bright(x, y)) glow += At(out, x, y, 0);
    EXPECT_GT(glow, 1.0);
    // Energy: the bloom adds at most what passed the threshold.
    EXPECT_LT(glow, 4 * 99.0 + 1.0);
    // Mirror symmetry about the centre of the bright block.
    for (uint32_t d = 2; d < 8; ++d) {
        // The tolerance is 0.02 absolute plus 2 % of the mirrored value, to allow for half
        // rounding of larger glow.
        EXPECT_NEAR(At(out, 32 + d, 15, 0), At(out, 31 - d, 15, 0), 0.02f + 0.02f * At(out, 31 - d, 15, 0));
        EXPECT_NEAR(At(out, 31, 16 + d, 0), At(out, 31, 15 - d, 0), 0.02f + 0.02f * At(out, 31, 15 - d, 0));
    }
    // The glow must fall off with distance, so three texels out must be brighter than seven out.
    EXPECT_GT(At(out, 35, 15, 0), At(out, 39, 15, 0));
}

TEST_F(PostTest, FeedbackIgnoresTheHistoryOnItsFirstRunThenBlends) {
    auto source = Upload(Fill([](uint32_t, uint32_t) -> std::array<float, 4> { return {0.5f, 0.5f, 0.5f, 1.0f}; }));
    auto target = Target();
    PostProcessManager& m = manager();
    // Leave something in the history that the first run must not see.
    const float junk[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    // The clear must come before the reset, so that the reset and not the 9s decides the first
    // run. Any history reaching that run would push the result far above 0.5.
    draw().ClearTarget(*m.FeedbackTarget(0), junk);
    m.ResetFeedbackHistory();
    const FeedbackSettings feedback{0.5f, 1.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(m.RunFeedback(feedback, *source, *target, Full(), 0.0f));
    EXPECT_NEAR(At(Read(*target), 10, 10, 0), 0.5f, 1e-3f);
    m.RunFeedback(feedback, *source, *target, Full(), 1.0f / 60.0f);
    // 0.75 = 0.5 × 0.5 + 0.5, the new input plus half of the previous output. This shows the
    // second run does read the history.
    EXPECT_NEAR(At(Read(*target), 10, 10, 0), 0.75f, 1e-3f);
}

TEST_F(PostTest, RadialBlurAtZeroRadiusCopies) {
    const Image picture = Varied();
    auto source = Upload(picture);
    auto target = Target();
    // A zero second setting must give a plain copy of the picture, within half precision.
    ASSERT_TRUE(manager().RunRadialBlur({1.0f, 0.0f, {0.0f, 0.0f, 0.0f}}, *source, *target, Full()));
    ExpectSame(picture, Read(*target));
}
