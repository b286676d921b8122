#include "../image/ImageFixture.h"

#include "deferred/GBufferSet.h"
#include "image/PostProcessManager.h"

namespace {
float FilmicSrgb(float x) {
    const float f = std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
    return f <= 0.0031308f ? f * 12.92f : 1.055f * std::pow(f, 1.0f / 2.4f) - 0.055f;
}
}  // namespace

class PostOperatorTest : public ImageTest {
protected:
    static void SetUpTestSuite() {
        ImageTest::SetUpTestSuite();
        if (!CurrentPostProcessManager()) {
            auto manager = std::make_unique<PostProcessManager>();
            manager->Initialize(CurrentScreen()->GetAdapter(), *CurrentScreen());
            SetCurrentPostProcessManager(std::move(manager));
        }
    }
    // Evaluates op with a solid image on "ImageIn"; the current image afterwards.
    GpuResource* Run(Operator& op, GpuResource& input, const char* port = "ImageIn") {
        FixedImageOp source(&input);
        Connect(op, port, source);
        ctx.currentImage = nullptr;
        Evaluate(op, ctx);
        return ctx.currentImage;
    }
};

TEST_F(PostOperatorTest, ToneMappingDrawsIntoTheSwapRingWithItsExposure) {
    auto input = Solid(64, 32, {0.18f, 0.5f, 2.0f, 1.0f});
    auto op = Create("ToneMapping");
    SetFloat(*op, "Exposure", 2.0f);
    GpuResource* out = Run(*op, *input);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, input.get());
    EXPECT_PIXEL_NEAR(PixelAt(*out, 10, 10), (Pixel4{FilmicSrgb(0.36f), FilmicSrgb(1.0f), FilmicSrgb(4.0f), 1.0f}),
                      3e-3);
}

TEST_F(PostOperatorTest, EveryPassOperatorMakesANewImageCurrent) {
    auto input = Solid(64, 32, {0.3f, 0.3f, 0.3f, 1.0f});
    for (const char* type : {"FXAA", "Bloom", "RadialBlur", "Invert", "Grain", "Feedback", "ColorCorrection",
                             "CCSplitToning", "CCColor", "CCHSL", "CCTone", "SSAO", "DOF", "MotionBlur",
                             "PixelSorting"}) {
        auto op = Create(type);
        GpuResource* out = Run(*op, *input);
        EXPECT_NE(out, nullptr) << type;
        EXPECT_NE(out, input.get()) << type;
    }
}

TEST_F(PostOperatorTest, NeutralSettingsLetTheInputThrough) {
    auto input = Solid(64, 32, {0.3f, 0.4f, 0.5f, 1.0f});
    auto radial = Create("RadialBlur");
    SetFloat(*radial, "Intensity", 0.0f);
    EXPECT_EQ(Run(*radial, *input), input.get());
    auto motion = Create("MotionBlur");
    SetFloat(*motion, "Alpha", 0.0f);
    EXPECT_EQ(Run(*motion, *input), input.get());
    auto gauss = Create("GaussBlur");
    EXPECT_EQ(Run(*gauss, *input), input.get());
    auto fog = Create("Fog");
    SetFloat(*fog, "Enabled", 0.0f);
    EXPECT_EQ(Run(*fog, *input), input.get());
    auto sorting = Create("PixelSorting");
    SetFloat(*sorting, "Horizontal", 0.0f);
    EXPECT_EQ(Run(*sorting, *input), input.get());
}

TEST_F(PostOperatorTest, MissingShadersLetTheInputThrough) {
    auto input = Solid(64, 32, {0.3f, 0.4f, 0.5f, 1.0f});
    for (const char* type : {"Fog", "SSR"}) {
        auto op = Create(type);
        SetText(*op, "Shader", "data/shaders/doesNotExist.hlsl");
        EXPECT_EQ(Run(*op, *input, type == std::string("SSR") ? "InImage" : "ImageIn"), input.get()) << type;
    }
}

TEST_F(PostOperatorTest, ScreenSpaceOperatorsDrawWithTheGBuffer) {
    auto input = Solid(64, 32, {0.3f, 0.4f, 0.5f, 1.0f});
    auto fog = Create("Fog");
    GpuResource* out = Run(*fog, *input);
    ASSERT_NE(out, input.get());
    // Nothing drawn in the G-buffer: the fog's colour everywhere.
    EXPECT_PIXEL_NEAR(PixelAt(*out, 5, 5), (Pixel4{0.4f, 0.6f, 0.7f, 1.0f}), 2e-3);
    auto ssr = Create("SSR");
    out = Run(*ssr, *input, "InImage");
    ASSERT_NE(out, input.get());
    EXPECT_PIXEL_NEAR(PixelAt(*out, 5, 5), (Pixel4{0.3f, 0.4f, 0.5f, 1.0f}), 2e-3) << "no surface, no reflection";
}

TEST_F(PostOperatorTest, EngraverInksMidGreyAsLinesAndKeepsBlackAndWhite) {
    // Three bands: black, mid-grey, white; horizontal lines, five to the region's height.
    auto band = [](uint32_t x) { return x < 20 ? 0 : x >= 22 && x < 42 ? 1 : x >= 44 ? 2 : -1; };
    auto input = Image(64, 32, [&](uint32_t x, uint32_t) -> Pixel4 {
        const float v = x < 21 ? 0.0f : x < 43 ? 0.5f : 1.0f;
        return {v, v, v, 1.0f};
    });
    auto op = Create("Engraver");
    SetFloat(*op, "Scale", 0.05f);
    SetFloat(*op, "Rotation", 0.0f);
    GpuResource* out = Run(*op, *input);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, input.get());
    const std::vector<Pixel4> pixels = Pixels(*out);
    int greyInk = 0, greyPaper = 0;
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const float v = pixels[y * 64 + x][0];
            if (band(x) == 0) EXPECT_LT(v, 0.02f) << "black stays black at " << x << "," << y;
            if (band(x) == 2) EXPECT_GT(v, 0.98f) << "white stays white at " << x << "," << y;
            if (band(x) == 1) (v < 0.5f ? greyInk : greyPaper)++;
        }
    // Mid-grey: about as much ink as paper, in bands that alternate down a column.
    const int greyTotal = 20 * 32;
    EXPECT_GT(greyInk, greyTotal * 3 / 10);
    EXPECT_GT(greyPaper, greyTotal * 3 / 10);
    int changes = 0;
    for (uint32_t y = 1; y < 32; ++y) changes += (pixels[y * 64 + 32][0] < 0.5f) != (pixels[(y - 1) * 64 + 32][0] < 0.5f);
    EXPECT_GE(changes, 7) << "five lines cross the column";
    for (uint32_t y = 0; y < 32; ++y)
        EXPECT_NEAR(pixels[y * 64 + 24][0], pixels[y * 64 + 40][0], 0.05f) << "lines run straight across at row " << y;
}

class FluidOperatorTest : public PostOperatorTest {
protected:
    // A swirl about the region's centre in the G-buffer's velocity (region UV per frame), white
    // mask, a picture of a bright blob on black.
    void SetUp() override {
        PostOperatorTest::SetUp();
        std::vector<uint16_t> v(64 * 32 * 2);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const float dx = (float(x) + 0.5f) / 64.0f - 0.5f, dy = (float(y) + 0.5f) / 32.0f - 0.5f;
                const float r = std::sqrt(dx * dx + dy * dy), speed = r < 0.45f ? 0.08f * std::sin(6.2831853f * r / 0.9f) : 0.0f;
                v[(y * 64 + x) * 2] = FloatToHalf(r > 0 ? -dy / r * speed : 0.0f);
                v[(y * 64 + x) * 2 + 1] = FloatToHalf(r > 0 ? dx / r * speed : 0.0f);
            }
        velocity = Texture(GBufferSet::kVelocityFormat, 64, 32, ResourceDesc::kUsageDefault, v.data());
        draw().CopyResource(Target(GBufferSet::kVelocity), *velocity);
        mask = Solid(64, 32, {1, 1, 1, 1});
        picture = Image(64, 32, [](uint32_t x, uint32_t y) -> Pixel4 {
            const float dx = float(x) - 40.0f, dy = float(y) - 16.0f;
            const float d = std::exp(-(dx * dx + dy * dy) / 32.0f);
            return {d, d, d, 1.0f};
        });
    }
    std::unique_ptr<Operator> Fluid(float stepsPerSecond) {
        auto op = Create("SSFluids");
        SetFloat(*op, "Steps Per Second", stepsPerSecond);
        SetFloat(*op, "Viscosity", 0.0f);
        return op;
    }
    // Evaluates op at time with the picture on "ImageIn" (and the mask when given).
    GpuResource* Frame(Operator& op, FixedImageOp& source, FixedImageOp* maskSource, float time) {
        if (op.FindInput("ImageIn")->sources.empty()) Connect(op, "ImageIn", source);
        Property& maskInput = *op.FindInput("MaskIn");
        if (maskSource && maskInput.sources.empty()) Connect(op, "MaskIn", *maskSource);
        if (!maskSource && !maskInput.sources.empty()) maskInput.RemoveSource(maskInput.sources[0]);
        ctx.currentImage = nullptr;
        Evaluate(op, ctx, time);
        return ctx.currentImage;
    }
    static double Total(const std::vector<Pixel4>& pixels) {
        double total = 0;
        for (const Pixel4& p : pixels) total += p[0];
        return total;
    }
    std::unique_ptr<GpuResource> velocity, mask, picture;
};

// (The solver's own test runs a hundred steps; the operator's 512 x 512 grid keeps these short.)
TEST_F(FluidOperatorTest, TheDyeTotalHoldsOnceTheMaskForceStops) {
    FixedImageOp source(picture.get()), maskSource(mask.get());
    auto op = Fluid(128.0f);
    // The force is per unit time: at 128 steps per second this is one surface motion per step.
    SetFloat(*op, "Force", 128.0f / 250.0f);
    // Stir for four steps under the mask, then let the fluid run on its own for sixteen.
    GpuResource* out = nullptr;
    int frame = 0;
    for (; frame <= 1; ++frame) out = Frame(*op, source, &maskSource, float(frame) / 32.0f);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, picture.get());
    const std::vector<Pixel4> stirred = Pixels(*out);
    for (int k = 0; k < 4; ++k, ++frame) out = Frame(*op, source, nullptr, float(frame) / 32.0f);
    const std::vector<Pixel4> after = Pixels(*out);
    for (const Pixel4& p : after) ASSERT_TRUE(std::isfinite(p[0]));
    EXPECT_NEAR(Total(after) / Total(stirred), 1.0, 0.05);
    double moved = 0;
    for (size_t i = 0; i < after.size(); ++i) moved += std::fabs(after[i][0] - stirred[i][0]);
    EXPECT_GT(moved, 0.1 * Total(stirred)) << "the swirl kept carrying the dye";
}

TEST_F(FluidOperatorTest, TheSameTimeGivesTheSamePictureAtAnyFrameRate) {
    FixedImageOp source(picture.get()), maskSource(mask.get());
    auto slow = Fluid(128.0f), fast = Fluid(128.0f);
    // A sixteenth of a second at 16 and at 64 frames per second: eight fixed steps either way.
    GpuResource* out = nullptr;
    for (int frame = 0; frame <= 1; ++frame) out = Frame(*slow, source, &maskSource, float(frame) / 16.0f);
    const std::vector<Pixel4> atSlowRate = Pixels(*out);
    for (int frame = 0; frame <= 4; ++frame) out = Frame(*fast, source, &maskSource, float(frame) / 64.0f);
    const std::vector<Pixel4> atFastRate = Pixels(*out);
    double difference = 0, change = 0;
    const std::vector<Pixel4> input = Pixels(*picture);
    for (size_t i = 0; i < input.size(); ++i) {
        difference = std::max(difference, double(std::fabs(atSlowRate[i][0] - atFastRate[i][0])));
        change = std::max(change, double(std::fabs(atSlowRate[i][0] - input[i][0])));
    }
    EXPECT_LT(difference, 2e-3);
    EXPECT_GT(change, 0.05) << "the fluid moved the picture";
}

TEST_F(FluidOperatorTest, WithoutAMaskTheOutputFollowsAChangingInput) {
    // No mask: nothing stirs the fluid, so each frame must show that frame's picture.
    auto red = Solid(64, 32, {0.8f, 0.1f, 0.1f, 1.0f}), blue = Solid(64, 32, {0.1f, 0.2f, 0.9f, 1.0f});
    FixedImageOp source(red.get());
    auto op = Fluid(60.0f);
    GpuResource* out = Frame(*op, source, nullptr, 0.0f);
    ASSERT_NE(out, nullptr);
    EXPECT_PIXEL_NEAR(PixelAt(*out, 20, 10), (Pixel4{0.8f, 0.1f, 0.1f, 1.0f}), 2e-3);
    int frame = 1;
    for (GpuResource* input : {blue.get(), red.get(), blue.get()}) {
        source.image_ = input;
        out = Frame(*op, source, nullptr, float(frame++) / 30.0f);
        const Pixel4 expected = PixelAt(*input, 0, 0);
        for (auto [x, y] : {std::pair{0u, 0u}, {20u, 10u}, {63u, 31u}})
            EXPECT_PIXEL_NEAR(PixelAt(*out, x, y), expected, 2e-3) << "frame " << frame - 1 << " at " << x << "," << y;
    }
}

TEST_F(FluidOperatorTest, TheStirringDoesNotDependOnTheStepRate) {
    // A quarter second at 30 frames per second under the same mask force, stepped at 30 and at
    // 120 steps per second, with a gentle force so a coarse step moves a few cells. The force is
    // integrated per unit time, so the two differ only by the discretisation: forward Euler of
    // the force (displacement off by about one step's share of the eight, 12 %) and semi-Lagrangian
    // smoothing (more steps, a little more). A quarter of the change the stirring makes allows
    // that; a force added per step moves the fluid four times as far at the higher rate.
    FixedImageOp source(picture.get()), maskSource(mask.get());
    auto coarse = Fluid(30.0f), fine = Fluid(120.0f);
    for (Operator* op : {coarse.get(), fine.get()}) SetFloat(*op, "Force", 0.05f);
    GpuResource* out = nullptr;
    for (int frame = 0; frame <= 8; ++frame) out = Frame(*coarse, source, &maskSource, float(frame) / 30.0f);
    const std::vector<Pixel4> atCoarse = Pixels(*out);
    for (int frame = 0; frame <= 8; ++frame) out = Frame(*fine, source, &maskSource, float(frame) / 30.0f);
    const std::vector<Pixel4> atFine = Pixels(*out);
    const std::vector<Pixel4> input = Pixels(*picture);
    double difference = 0, change = 0;
    for (size_t i = 0; i < input.size(); ++i) {
        ASSERT_TRUE(std::isfinite(atCoarse[i][0]) && std::isfinite(atFine[i][0]));
        difference += std::fabs(atCoarse[i][0] - atFine[i][0]);
        change += 0.5 * (std::fabs(atCoarse[i][0] - input[i][0]) + std::fabs(atFine[i][0] - input[i][0]));
    }
    EXPECT_GT(change, 0.1 * Total(input)) << "the stirring moved the picture";
    EXPECT_LT(difference, 0.25 * change) << "difference " << difference << ", change " << change;
}
