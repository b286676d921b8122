/*
 * Drives the image-chain operators through the fixture's Create, Connect, SetFloat and Evaluate
 * helpers and checks what each one leaves in the render context: the current image with its size
 * and format, the region, the G-buffer set and the slot table. RegionProbeOp is connected as an
 * operator's input, so a test can see the image and region that operator sets up while its input
 * runs, apart from what the context holds after it returns. The slot tests clear the shared slot
 * table first, because entries keyed by ID stay from one evaluation and one chain to the next.
 */
#include "ImageFixture.h"

#include "deferred/CopyPass.h"
#include "deferred/GBufferSet.h"
#include "image/ImageOperators.h"
#include "image/SlotOperators.h"

namespace {

// A scene stand-in that records the current image and region it was evaluated with.
class RegionProbeOp : public Operator {
public:
    RegionProbeOp() {
        AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ProbeFunction>(this));
        FinishDeclaration();
    }
    // Written on each evaluation, so after a run they hold what the most recent call saw, even
    // once the operator under test has put the context back.
    GpuResource* image = nullptr;
    Region region;
    int evaluations = 0;

private:
    class ProbeFunction : public Function {
    public:
        explicit ProbeFunction(RegionProbeOp* owner) : owner_(owner) {}
        // Reads only the context, not the sources, so it records exactly the image and region the
        // enclosing operator set up around this input.
        void Evaluate(float, const SourceList&, RenderContext& ctx) override {
            owner_->image = ctx.currentImage;
            owner_->region = ctx.region;
            ++owner_->evaluations;
        }

    private:
        RegionProbeOp* owner_;
    };
};

}  // namespace

using ChainOperators = ImageTest;

TEST_F(ChainOperators, ImageClearsAPoolTargetOfItsSizeAndFormat) {
    auto image = Create("Image");
    RegionProbeOp probe;
    Connect(*image, "ImageIn", probe);
    SetFloat(*image, "Clear.R", 0.25f);
    SetFloat(*image, "Clear.G", 0.5f);
    SetFloat(*image, "Clear.B", 2.0f);
    SetFloat(*image, "Clear.A", 1.0f);
    SetFloat(*image, "Size.X", 8);
    SetFloat(*image, "Size.Y", 4);
    // At 8 x 4 the probe sees a region of the image's own size, yet afterwards the context's
    // region is back to the caller's 64 x 32.
    Evaluate(*image, ctx);
    ASSERT_TRUE(ctx.currentImage);
    EXPECT_EQ(ctx.currentImage, probe.image);
    EXPECT_EQ(ctx.currentImage->Width(), 8u);
    EXPECT_EQ(ctx.currentImage->Height(), 4u);
    EXPECT_EQ(ctx.currentImage->Desc().format, 0x50304u);
    EXPECT_EQ(probe.region, (Region{0, 0, 8, 4}));
    EXPECT_EQ(ctx.region, (Region{0, 0, 64, 32}));
    // The blue value 2.0 survives here in the float format, while the 8-bit target made by Format
    // 1 below clamps it to 1.0.
    EXPECT_PIXEL_NEAR(PixelAt(*ctx.currentImage, 7, 3), (Pixel4{0.25f, 0.5f, 2.0f, 1.0f}), 1e-3);

    // RGBA8, back-buffer sized: the region stays the caller's.
    SetFloat(*image, "Size.X", 0);
    SetFloat(*image, "Size.Y", 0);
    SetFloat(*image, "Format", 1);
    ctx.region = Region{1, 2, 30, 20};
    Evaluate(*image, ctx);
    EXPECT_EQ(ctx.currentImage->Width(), 64u);
    EXPECT_EQ(ctx.currentImage->Desc().format, 0x10204u);
    EXPECT_TRUE(ctx.currentImage->Desc().flags2 & ResourceDesc::kScreenFull);
    EXPECT_EQ(probe.region, (Region{1, 2, 30, 20}));
    EXPECT_PIXEL_NEAR(PixelAt(*ctx.currentImage, 0, 0), (Pixel4{0.25f, 0.5f, 1.0f, 1.0f}), 1.0 / 255);
}

TEST_F(ChainOperators, ImageSizeEdgeCases) {
    auto image = Create("Image");
    RegionProbeOp probe;
    Connect(*image, "ImageIn", probe);
    // (512, 0): a back-buffer target, region (0, 0, 512, 0).
    SetFloat(*image, "Size.X", 512);
    // A zero on one axis gives a 64-wide back-buffer target even though X asks for 512, while the
    // probe still receives the requested 512 x 0 region.
    Evaluate(*image, ctx);
    EXPECT_EQ(ctx.currentImage->Width(), 64u);
    EXPECT_EQ(probe.region, (Region{0, 0, 512, 0}));
    // Negative and huge sizes never make empty or giant textures.
    SetFloat(*image, "Size.X", -20);
    SetFloat(*image, "Size.Y", 5);
    // -20 falls back to the back-buffer width of 64, while the valid Y of 5 is kept as the height.
    Evaluate(*image, ctx);
    EXPECT_EQ(ctx.currentImage->Width(), 64u);
    EXPECT_EQ(ctx.currentImage->Height(), 5u);
    SetFloat(*image, "Size.X", 1e9f);
    SetFloat(*image, "Size.Y", 2);
    // 1e9 is held to a width of 8192.
    Evaluate(*image, ctx);
    EXPECT_EQ(ctx.currentImage->Width(), 8192u);
    // SetRegionToCurrentSize replaces the caller's region for good.
    SetFloat(*image, "Size.X", 0);
    SetFloat(*image, "Size.Y", 0);
    SetFloat(*image, "SetRegionToCurrentSize", 1);
    ctx.region = Region{3, 3, 5, 5};
    // With the flag set, the context's region is 0, 0, 64, 32 after Evaluate instead of being
    // restored to 3, 3, 5, 5 as in the first test.
    Evaluate(*image, ctx);
    EXPECT_EQ(ctx.region, (Region{0, 0, 64, 32}));
}

TEST_F(ChainOperators, ImageClearsTheGBufferAfterwardsWhenAsked) {
    auto image = Create("Image");
    SetFloat(*image, "ClearGBufferAfter", 1);
    const float red[4] = {1, 0, 0, 1};
    draw().ClearTarget(Target(GBufferSet::kAlbedo), red);
    draw().ClearTarget(Target(GBufferSet::kNormal), red);
    // No input is connected; the flag clears the G-buffer targets after the chain, overwriting the
    // red drawn above.
    Evaluate(*image, ctx);
    EXPECT_EQ(At(Target(GBufferSet::kAlbedo), 5, 5)[0], 0.0f);
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 5, 5)[3], 65504.0f);
}

TEST_F(ChainOperators, ImageEvalWindowAndImageGroupIndex) {
    auto eval = Create("ImageEval");
    FixedImageOp input(nullptr);
    Connect(*eval, "ImageIn", input);
    SetFloat(*eval, "Start", 5);
    SetFloat(*eval, "End", 8);
    // Both ends of the window count: 5.0, 6.5 and 8.0 evaluate the input, while 4.999 and 8.001 do
    // not, giving 3.
    for (float t : {4.999f, 5.0f, 6.5f, 8.0f, 8.001f}) Evaluate(*eval, ctx, t);
    EXPECT_EQ(input.evaluations, 3);

    auto group = Create("ImageGroup");
    FixedImageOp a(nullptr), b(nullptr), c(nullptr);
    Connect(*group, "InImage", a);
    Connect(*group, "InImage", b);
    Connect(*group, "InImage", c);
    // -1 evaluates every input once (3 in all); 1 evaluates only b, which reaches 2; 3 lies past
    // the last input and evaluates none, so the total only grows by b's run, to 4.
    SetFloat(*group, "EvalIndex", -1);
    Evaluate(*group, ctx);
    EXPECT_EQ(a.evaluations + b.evaluations + c.evaluations, 3);
    SetFloat(*group, "EvalIndex", 1);
    Evaluate(*group, ctx);
    EXPECT_EQ(b.evaluations, 2);
    SetFloat(*group, "EvalIndex", 3);
    Evaluate(*group, ctx);
    EXPECT_EQ(a.evaluations + b.evaluations + c.evaluations, 4);
}

TEST_F(ChainOperators, GBufferBeginsAFreshScreenChainAndSplitGBufferExposesEachTarget) {
    GBufferSet* first = ctx.gbuffer;
    auto gbuffer = Create("GBuffer");
    auto split = Create("SplitGBuffer");
    Connect(*split, "InImage", *gbuffer);
    const float green[4] = {0, 1, 0, 1};
    draw().ClearTarget(Target(GBufferSet::kAlbedo), green);
    for (int k = 0; k < 4; ++k) {
        // Reset on each pass, so the check shows that output k of SplitGBuffer itself made target
        // k the current image.
        ctx.currentImage = nullptr;
        Evaluate(*split, ctx, 0.0f, k);
        ASSERT_TRUE(ctx.gbuffer);
        EXPECT_NE(ctx.gbuffer, first);
        EXPECT_EQ(ctx.currentImage, ctx.gbuffer->Target(k)) << k;
    }
    // The first chain's set keeps what was drawn; the new one is freshly cleared.
    EXPECT_EQ(At(*first->Target(GBufferSet::kAlbedo), 1, 1)[1], 1.0f);
    EXPECT_EQ(At(*ctx.gbuffer->Target(GBufferSet::kNormal), 1, 1)[3], 65504.0f);
}

TEST_F(ChainOperators, SlotsCarryImagesAcrossChainsAndFrames) {
    (*ctx.slots).clear();
    auto slotIn = Create("SlotIn");
    auto slotOut = Create("SlotOut");
    auto blue = Solid(16, 8, {0, 0, 1, 1});
    FixedImageOp source(blue.get());
    Connect(*slotIn, "ImageIn", source);
    SetFloat(*slotIn, "ID", 7);
    SetFloat(*slotIn, "Size.X", 16);
    SetFloat(*slotIn, "Size.Y", 8);
    SetFloat(*slotOut, "ID", 7);

    // Before any SlotIn: no change.
    GpuResource* marker = &Target(GBufferSet::kEmissive);
    ctx.currentImage = marker;
    // With no slot 7 yet, SlotOut leaves the marker in place rather than nulling it.
    Evaluate(*slotOut, ctx);
    EXPECT_EQ(ctx.currentImage, marker);

    // Frame 1: the SlotIn's own chain (16 x 8, not screen-relative) copies its input in.
    Evaluate(*slotIn, ctx);
    GpuResource* persistent = ctx.currentImage;
    ASSERT_TRUE(persistent);
    EXPECT_NE(persistent, blue.get());
    EXPECT_EQ(ctx.depthTarget->Width(), 16u);
    EXPECT_EQ(ctx.region, (Region{0, 0, 16, 8}));
    EXPECT_PIXEL_NEAR(PixelAt(*persistent, 15, 7), (Pixel4{0, 0, 1, 1}), 1e-3);

    // A second chain (the next graph) reads it.
    BeginChain(ctx, {64, 32, true, false});
    ctx.currentImage = nullptr;
    // A later chain finds the same pointer under ID 7.
    Evaluate(*slotOut, ctx);
    EXPECT_EQ(ctx.currentImage, persistent);

    // Frame 2: the SlotOut runs first and sees last frame's image; the SlotIn then updates it in
    // place.
    BeginChain(ctx, {64, 32, true, true});
    ctx.currentImage = nullptr;
    Evaluate(*slotOut, ctx);
    EXPECT_EQ(ctx.currentImage, persistent);
    EXPECT_PIXEL_NEAR(PixelAt(*ctx.currentImage, 0, 0), (Pixel4{0, 0, 1, 1}), 1e-3);
    auto red = Solid(16, 8, {1, 0, 0, 1});
    source.image_ = red.get();
    // The size is unchanged, so the image is reused: the same pointer, now holding red.
    Evaluate(*slotIn, ctx);
    EXPECT_EQ(ctx.currentImage, persistent);
    EXPECT_PIXEL_NEAR(PixelAt(*persistent, 3, 3), (Pixel4{1, 0, 0, 1}), 1e-3);

    // A changed size makes a new image; the table follows it, and a deleted SlotIn leaves no
    // dangling entry behind.
    SetFloat(*slotIn, "Size.X", 8);
    // A new width of 8 replaces the image, and slots[7] points at the replacement.
    Evaluate(*slotIn, ctx);
    EXPECT_EQ(ctx.currentImage->Width(), 8u);
    EXPECT_EQ((*ctx.slots).at(7), ctx.currentImage);
    // Destroying the operator removes its entry, so no later SlotOut can read a freed image.
    slotIn.reset();
    EXPECT_EQ((*ctx.slots).count(7), 0u);
}

TEST_F(ChainOperators, SlotInClearsWithoutAnInput) {
    (*ctx.slots).clear();
    auto slotIn = Create("SlotIn");
    SetFloat(*slotIn, "Clear.G", 0.5f);
    SetFloat(*slotIn, "Clear.A", 1.0f);
    SetFloat(*slotIn, "ID", -3);
    // Negative IDs are valid keys; with no input and no size set, the slot gets a 64-wide
    // screen-full image filled with the clear colour.
    Evaluate(*slotIn, ctx);
    ASSERT_TRUE((*ctx.slots).count(-3));
    GpuResource* image = (*ctx.slots)[-3];
    EXPECT_EQ(image->Width(), 64u);
    EXPECT_TRUE(image->Desc().flags2 & ResourceDesc::kScreenFull);
    EXPECT_PIXEL_NEAR(PixelAt(*image, 10, 10), (Pixel4{0, 0.5f, 0, 1}), 1e-3);
}

TEST_F(ChainOperators, SplitGBufferMaterialOfAnEmptyGBufferCopiesAsWhite) {
    auto gbuffer = Create("GBuffer");
    auto split = Create("SplitGBuffer");
    Connect(*split, "InImage", *gbuffer);
    // Output index kMaterial of a freshly cleared set; its first channel reads 65504.
    Evaluate(*split, ctx, 0.0f, GBufferSet::kMaterial);
    ASSERT_EQ(ctx.currentImage, ctx.gbuffer->Target(GBufferSet::kMaterial));
    EXPECT_EQ(At(*ctx.currentImage, 1, 1)[0], 65504.0f);
    // The player's final copy into an 8-bit image.
    auto shown = Texture(FormatCode::RGBA8, 64, 32);
    CopyPass(ctx, *shown, *ctx.currentImage, Region{0, 0, 64, 32}, CopyRenderStateDesc());
    const std::vector<uint8_t> bytes = ReadBack(*shown);
    // Pixel (32, 16) of the RGBA8 copy sits at byte (16 x 64 + 32) x 4; each colour byte saturates
    // at 255.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(bytes[(16 * 64 + 32) * 4 + c], 255) << c;
}
