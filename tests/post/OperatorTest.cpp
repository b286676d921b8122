/*
 * Tests post-processing operators by feeding them a solid image through a FixedImageOp. Each test
 * then checks whether the current image afterwards is a new one or the input itself, and samples
 * pixels for the expected colour. A single PostProcessManager is created for the suite before any
 * test runs.
 */
#include "../image/ImageFixture.h"

#include "image/PostProcessManager.h"

namespace {
// Reference tone curve for the tone mapping test. The rational curve is clamped to [0, 1] and then
// sRGB-encoded: linear below 0.0031308, otherwise 1.055 f^(1/2.4) - 0.055.
float FilmicSrgb(float x) {
    const float f = std::clamp((x * (2.51f * x + 0.03f)) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
    return f <= 0.0031308f ? f * 12.92f : 1.055f * std::pow(f, 1.0f / 2.4f) - 0.055f;
}
}  // namespace

class PostOperatorTest : public ImageTest {
protected:
    // The manager is created only when none is current. Every test in the suite, and any other
    // suite that already made one, shares that instance.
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
        // Clearing currentImage first means a pointer left over from an earlier Run cannot pass
        // for this operator's output.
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
    // An exposure of 2 doubles each channel before the curve: 0.18 to 0.36, 0.5 to 1.0, and 2.0 to
    // 4.0.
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

// In each case below, the operator hands back the input pointer itself instead of drawing a copy.
// GaussBlur does so with its default settings.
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
        // SSR takes its image on "InImage", while the other operators use "ImageIn".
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
    // The output is a new image, but it holds the input colour unchanged.
    EXPECT_PIXEL_NEAR(PixelAt(*out, 5, 5), (Pixel4{0.3f, 0.4f, 0.5f, 1.0f}), 2e-3) << "no surface, no reflection";
}
