/*
 * Tests the image module's bookkeeping. It checks that each image operator type is registered with
 * the expected class, category, outputs and input count. It also checks how chains pick and share
 * swap rings and pooled render targets, and how a swap ring chooses its next buffer. Finally it
 * checks how regions and sizes are clamped. The buffer tests run on ImageTest, whose context
 * starts on the 64 x 32 screen chain.
 */
#include "ImageFixture.h"

#include "graph/OperatorCatalog.h"

TEST(ImageOperatorTypes, RegisteredWithTheCatalogClassesOutputsAndInputs) {
    // Each type's name with the number of inputs its created operator must declare; outputs are
    // compared with the catalog entry instead.
    struct Expected {
        const char* name;
        size_t inputs;
    };
    const Expected types[] = {{"Image", 11},      {"ImageEval", 3},  {"ImageGroup", 2},   {"SlotIn", 9},
                              {"SlotOut", 1},     {"GBuffer", 1},    {"SplitGBuffer", 1}, {"MaskImage", 8},
                              {"Blend", 5},       {"Sprite", 13},    {"Radial", 13},      {"Gradient", 13},
                              {"ImageShader", 11}, {"XEDDepth", 5},  {"AXEDDepth", 5}};
    for (const Expected& e : types) {
        auto op = OperatorRegistry::Create(e.name);
        ASSERT_TRUE(op) << e.name;
        const OperatorTypeInfo* info = FindOperatorType(e.name);
        ASSERT_TRUE(info) << e.name;
        // typeid on the dereferenced operator gives its dynamic type, so the factory must build
        // the class the catalog names.
        EXPECT_EQ(ClassNameOf(typeid(*op)), info->className);
        EXPECT_EQ(op->category, info->category) << e.name;
        ASSERT_EQ(op->outputs.size(), info->outputs.size()) << e.name;
        for (size_t i = 0; i < op->outputs.size(); ++i) EXPECT_EQ(op->outputs[i].name, info->outputs[i]) << e.name;
        EXPECT_EQ(op->inputs.size(), e.inputs) << e.name;
    }
    // Spot checks of declared defaults and choices by input index, so reordering the inputs breaks
    // these.
    auto sprite = OperatorRegistry::Create("Sprite");
    EXPECT_EQ(sprite->inputs[10].name, "Pivot");
    EXPECT_EQ(sprite->inputs[10].choices.size(), 9u);
    EXPECT_EQ(static_cast<Text*>(sprite->inputs[12].function->GetValue())->value, "data/shaders/sprite.hlsl");
    auto xed = OperatorRegistry::Create("XEDDepth");
    EXPECT_EQ(static_cast<Text*>(xed->inputs[1].function->GetValue())->value, "data\\shaders\\custom\\kinect.hlsl");
    EXPECT_EQ(static_cast<Text*>(xed->inputs[0].function->GetValue())->value, "data//kinect//capture3.xed");
    auto gradient = OperatorRegistry::Create("Gradient");
    EXPECT_EQ(gradient->inputs[10].name, "Position 1 Y");
    EXPECT_EQ(static_cast<Float*>(gradient->inputs[10].function->GetValue())->value, -1.0f);
    EXPECT_TRUE(OperatorRegistry::Create("SlotIn")->flags & OperatorFlags::AlwaysEvaluate);
}

using ImageBuffers = ImageTest;

TEST_F(ImageBuffers, ChainsTakeSwapRingsByTheirSizeAndPoolsAreReleasedPerFrame) {
    ASSERT_TRUE(ctx.swapRing);
    ImageBufferRing* screenRing = ctx.swapRing;
    // The fixture's chain is the 64-wide screen. A 16 x 8 chain gets a ring of its own, and going
    // back to 64 x 32 reuses the screen's ring, so two sizes give exactly two rings.
    EXPECT_EQ(screenRing->Entry(0)->Width(), 64u);
    BeginChain(ctx, {16, 8, false, false});
    ASSERT_TRUE(ctx.swapRing);
    EXPECT_NE(ctx.swapRing, screenRing);
    EXPECT_EQ(ctx.swapRing->Entry(2)->Height(), 8u);
    BeginChain(ctx, {64, 32, true, true});
    EXPECT_EQ(ctx.swapRing, screenRing);
    EXPECT_EQ(ctx.images->rings.Size(), 2u);

    ImageResources& images = *ctx.images;
    // Two takes with the same size and format in one frame return distinct targets, and a
    // different format returns yet another. After BeginChain, the first take with the same key
    // hands back a again, so pools are released when a chain starts.
    GpuResource& a = images.targets.Take(adapter(), 8, 8, 0x50304, false);
    GpuResource& b = images.targets.Take(adapter(), 8, 8, 0x50304, false);
    EXPECT_NE(&a, &b);
    EXPECT_NE(&images.targets.Take(adapter(), 8, 8, 0x10204, false), &a);
    BeginChain(ctx, {64, 32, true, true});
    EXPECT_EQ(&images.targets.Take(adapter(), 8, 8, 0x50304, false), &a);
}

TEST_F(ImageBuffers, TheSwapRingNeverHandsOutTheCurrentInput) {
    ImageBufferRing& ring = *ctx.swapRing;
    // Each start offset walks the current image through all three entries, so every entry in turn
    // is the input; Next must choose a different entry the ring holds.
    for (int start = 0; start < 3; ++start) {
        for (int k = 0; k < 7; ++k) {
            GpuResource* input = &ring.Entry((start + k) % 3)->Texture();
            ctx.currentImage = input;
            GpuResource* next = NextSwapImage(ctx);
            ASSERT_TRUE(next);
            EXPECT_NE(next, input);
            EXPECT_TRUE(ring.Holds(next));
        }
    }
    // A chain of passes, each reading the previous one's result, alternates through the ring.
    ctx.currentImage = nullptr;
    // Feeding each result back in as the input makes consecutive results differ, starting from no
    // input at all.
    GpuResource* previous = nullptr;
    for (int i = 0; i < 9; ++i) {
        GpuResource* next = NextSwapImage(ctx);
        EXPECT_NE(next, previous);
        ctx.currentImage = previous = next;
    }
    // Empty entries are skipped.
    ImageBufferRing sparse;
    // Only slot 1 is filled, so Next keeps returning it. Excluding its texture leaves nothing, and
    // Next gives null rather than the excluded entry.
    sparse.Set(1, std::make_unique<ImageBuffer>(adapter(), 4, 4, 0x50304));
    EXPECT_EQ(sparse.Next(), sparse.Entry(1));
    EXPECT_EQ(sparse.Next(), sparse.Entry(1));
    EXPECT_EQ(sparse.Next(&sparse.Entry(1)->Texture()), nullptr);
}

TEST_F(ImageBuffers, RegionsAreClampedToTheTargetAndSizesToSaneExtents) {
    auto target = Solid(16, 8, {0, 0, 0, 0});
    // Worked case: x from -4 to 6 and y from -2 to 18, clipped to the 16 x 8 target, give x 0 to 6
    // and y 0 to 8, so (0, 0, 6, 8).
    EXPECT_EQ(ClampRegion(Region{-4, -2, 10, 20}, *target), (Region{0, 0, 6, 8}));
    EXPECT_EQ(ClampRegion(Region{12, 2, 100, 3}, *target), (Region{12, 2, 4, 3}));
    // A negative width, a start past the right edge and an x plus width that overflows int32 all
    // give width 0.
    EXPECT_EQ(ClampRegion(Region{4, 4, -3, 2}, *target).width, 0);
    EXPECT_EQ(ClampRegion(Region{40, 0, 4, 4}, *target).width, 0);
    EXPECT_EQ(ClampRegion(Region{INT32_MAX - 1, 0, INT32_MAX, 4}, *target).width, 0);
    // ImageExtent falls back to the second value for zero or negative sizes, caps large ones at
    // 8192 and gives 1 when both are zero.
    EXPECT_EQ(ImageExtent(0, 64), 64);
    EXPECT_EQ(ImageExtent(-5, 64), 64);
    EXPECT_EQ(ImageExtent(100000, 64), 8192);
    EXPECT_EQ(ImageExtent(0, 0), 1);
    EXPECT_EQ(ImageExtent(12, 0), 12);
    // FromEdges takes left, top, right, bottom: 10 - 2 = 8 wide and 7 - 3 = 4 high.
    EXPECT_EQ(Region::FromEdges(2, 3, 10, 7), (Region{2, 3, 8, 4}));
    EXPECT_EQ((Region{2, 3, 8, 4}).Right(), 10);
}
