/*
 * Drives the image pass operators through the ImageTest fixture. The inputs are FixedImageOp
 * sources over solid or patterned textures. Each operator is evaluated, and the readback is
 * compared with values computed on the CPU. Some operators draw into the current image found on
 * entry and others put their result in a swap-ring buffer; the tests check which. Expected values
 * are built from the same half-rounded inputs the textures hold, so tolerances stay small.
 */
#include "ImageFixture.h"

#include <fstream>

#include "TestScratch.h"
#include "image/SpriteOp.h"

namespace {

using Pixel4 = std::array<float, 4>;

// A round trip through half precision gives the value a texture actually stores.
float Rounded(float v) { return HalfBitsToFloat(FloatToHalf(v)); }

// CPU model of Blend for premultiplied colours, with B first scaled by the mask value m, alpha
// included. Colour mode 1 adds, 2 sums the product and each side's uncovered part, 3 subtracts
// twice the smaller alpha-weighted value, and any other is B over A. Alpha mode 1 keeps A's, 2
// keeps B's, 3 gives 1, and others give a + b - ab. Example, modes 0 and 0: A (0.5, 0, 0, 1) and B
// (0, 0.25, 0, 0.5) give (0.25, 0.25, 0, 1).
Pixel4 BlendReference(Pixel4 a, Pixel4 b, float m, int colorMode, int alphaMode) {
    for (float& v : b) v *= m;
    Pixel4 o{};
    for (int c = 0; c < 3; ++c) {
        const float A = a[size_t(c)], B = b[size_t(c)];
        switch (colorMode) {
            case 1: o[size_t(c)] = B + A; break;
            case 2: o[size_t(c)] = B * A + B * (1 - a[3]) + A * (1 - b[3]); break;
            case 3: o[size_t(c)] = B + A - 2 * std::min(B * a[3], A * b[3]); break;
            default: o[size_t(c)] = B + A * (1 - b[3]); break;
        }
        o[size_t(c)] = std::max(o[size_t(c)], 0.0f);
    }
    o[3] = alphaMode == 1 ? a[3] : alphaMode == 2 ? b[3] : alphaMode == 3 ? 1.0f : a[3] + b[3] - a[3] * b[3];
    return o;
}

}  // namespace

using PassOperators = ImageTest;

TEST_F(PassOperators, MaskKeepsTheSourceWhereTheSelectedChannelsPassTheThreshold) {
    auto source = Solid(8, 4, {0.2f, 0.4f, 3.0f, 1.0f});
    // Mask alpha rises with x: 0, 0.125, ... 0.875; green is 1 - alpha.
    auto mask = Image(8, 4, [](uint32_t x, uint32_t) { return Pixel4{0, 1.0f - x / 8.0f, 0, x / 8.0f}; });
    // The destination is prefilled with 9s, so rejected pixels are seen to be written as zero
    // rather than left alone.
    auto destination = Solid(8, 4, {9, 9, 9, 9});
    FixedImageOp src(source.get()), msk(mask.get());
    auto op = Create("MaskImage");
    Connect(*op, "ImageIn", src);
    Connect(*op, "Mask", msk);
    ctx.currentImage = destination.get();
    Evaluate(*op, ctx);
    EXPECT_EQ(ctx.currentImage, destination.get());
    for (uint32_t x = 0; x < 8; ++x) {
        // Alpha must be strictly above 0.5: x = 4 (alpha 0.5) fails, while x = 5 to 7 pass.
        const bool pass = x / 8.0f > 0.5f;
        EXPECT_PIXEL_NEAR(PixelAt(*destination, x, 1), (pass ? Pixel4{0.2f, 0.4f, 3.0f, 1.0f} : Pixel4{}), 2e-3) << x;
    }
    // Inverted, on green with threshold 0.3.
    SetFloat(*op, "ChannelMask.A", 0);
    SetFloat(*op, "ChannelMask.G", 1);
    SetFloat(*op, "Threshold", 0.3f);
    SetFloat(*op, "Invert", 1);
    Evaluate(*op, ctx);
    for (uint32_t x = 0; x < 8; ++x) {
        // Inverted, a pixel passes when green does not exceed 0.3. Green is 1 - x/8, so x = 6 and
        // 7 (0.25, 0.125) pass and x = 5 (0.375) does not.
        const bool pass = !(1.0f - x / 8.0f > 0.3f);
        EXPECT_EQ(PixelAt(*destination, x, 2)[0] > 0.1f, pass) << x;
    }
    // Without a mask result nothing is drawn.
    auto unconnected = Create("MaskImage");
    // No mask is connected, so nothing is drawn and the null current image stays null.
    ctx.currentImage = nullptr;
    Evaluate(*unconnected, ctx);
    EXPECT_EQ(ctx.currentImage, nullptr);
}

TEST_F(PassOperators, EveryBlendModeMatchesItsFormula) {
    // Premultiplied colours with a spread of alphas and an HDR value; the mask's luminance ramps.
    const Pixel4 as[4] = {{0.1f, 0.5f, 0.9f, 1.0f}, {0.3f, 0.2f, 0.0f, 0.5f}, {2.0f, 0.25f, 0.4f, 1.0f}, {0, 0, 0, 0}};
    const Pixel4 bs[4] = {{0.6f, 0.1f, 0.2f, 0.8f}, {0.05f, 0.4f, 0.3f, 0.4f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.25f, 1.0f}};
    auto a = Image(4, 2, [&](uint32_t x, uint32_t) { return as[x]; });
    auto b = Image(4, 2, [&](uint32_t x, uint32_t) { return bs[x]; });
    // Mask row 0 is 1 everywhere; row 1 ramps 0, 0.25, 0.5, 0.75, so at row 1, column 0 the mask
    // removes B entirely.
    auto mask = Image(4, 2, [](uint32_t x, uint32_t y) { float v = y == 0 ? 1.0f : 0.25f * float(x); return Pixel4{v, v, v, 1}; });
    auto destination = Solid(4, 2, {0, 0, 0, 0});
    FixedImageOp ia(a.get()), ib(b.get()), im(mask.get());
    auto blend = Create("Blend");
    Connect(*blend, "ImageA", ia);
    Connect(*blend, "ImageB", ib);
    Connect(*blend, "ImageMask", im);
    for (int colorMode = 0; colorMode < 4; ++colorMode)
        for (int alphaMode = 0; alphaMode < 4; ++alphaMode) {
            SetFloat(*blend, "Color", float(colorMode));
            SetFloat(*blend, "Alpha", float(alphaMode));
            ctx.currentImage = destination.get();
            Evaluate(*blend, ctx);
            ASSERT_EQ(ctx.currentImage, destination.get());
            const auto pixels = Pixels(*destination);
            for (uint32_t y = 0; y < 2; ++y)
                for (uint32_t x = 0; x < 4; ++x) {
                    Pixel4 ra, rb;
                    for (size_t c = 0; c < 4; ++c) {
                        // Inputs are rounded to half first, as the textures hold them; the mask
                        // value is rounded too, except the exact 1.
                        ra[c] = Rounded(as[x][c]);
                        rb[c] = Rounded(bs[x][c]);
                    }
                    const float m = y == 0 ? 1.0f : Rounded(0.25f * float(x));
                    const Pixel4 expected = BlendReference(ra, rb, m, colorMode, alphaMode);
                    const Pixel4 actual = pixels[y * 4 + x];
                    // Tolerance is an absolute 2e-3 plus 0.1 % of the expected value, giving the
                    // HDR channel proportionally more room.
                    for (size_t c = 0; c < 4; ++c)
                        EXPECT_NEAR(actual[c], expected[c], 2e-3 + std::fabs(expected[c]) * 1e-3)
                            << "colour " << colorMode << " alpha " << alphaMode << " at " << x << "," << y << " c" << c;
                }
        }
}

TEST_F(PassOperators, BlendWithoutAMaskAndIntoItsOwnInput) {
    auto a = Solid(4, 2, {0.5f, 0.0f, 0.0f, 1.0f});
    auto b = Solid(4, 2, {0.0f, 0.25f, 0.0f, 0.5f});
    FixedImageOp ia(a.get()), ib(b.get());
    auto blend = Create("Blend");
    Connect(*blend, "ImageA", ia);
    Connect(*blend, "ImageB", ib);
    // The image found on entry is A itself: the result goes to a swap-ring buffer instead.
    ctx.currentImage = a.get();
    Evaluate(*blend, ctx);
    ASSERT_NE(ctx.currentImage, a.get());
    EXPECT_TRUE(ctx.swapRing->Holds(ctx.currentImage));
    // The inputs are solid, so every pixel of the screen-sized ring buffer holds the same
    // over-mode result: 0.25 red from A x (1 - 0.5), 0.25 green from B, alpha 1.
    EXPECT_PIXEL_NEAR(PixelAt(*ctx.currentImage, 10, 10), (Pixel4{0.25f, 0.25f, 0.0f, 1.0f}), 2e-3);
    // A itself must be unchanged by the blend.
    EXPECT_PIXEL_NEAR(PixelAt(*a, 0, 0), (Pixel4{0.5f, 0.0f, 0.0f, 1.0f}), 1e-3);
}

TEST_F(PassOperators, RadialAndGradientAtKnownCoordinates) {
    // Region: the right half of the 64 x 32 chain, 32 x 32 (aspect 1).
    ctx.region = Region{32, 0, 32, 32};
    auto radial = Create("Radial");
    SetFloat(*radial, "Position X", 0.5f);
    SetFloat(*radial, "Position Y", -0.5f);
    SetFloat(*radial, "Radius Inner", 0.2f);
    SetFloat(*radial, "Radius Outer", 0.6f);
    SetFloat(*radial, "Color 2 R", 0.5f);
    SetFloat(*radial, "Color 2 A", 0.5f);
    auto below = Solid(64, 32, {0, 0, 1, 1});
    ctx.currentImage = below.get();
    Evaluate(*radial, ctx);
    GpuResource* out = ctx.currentImage;
    // Radial does not draw into the image below: its result is a separate swap-ring buffer, with
    // the image below composited underneath.
    ASSERT_TRUE(out && out != below.get());
    EXPECT_TRUE(ctx.swapRing->Holds(out));
    const auto pixels = Pixels(*out);
    for (uint32_t y : {0u, 5u, 8u, 13u, 20u, 31u})
        for (uint32_t x : {0u, 20u, 40u, 47u, 56u, 63u}) {
            if (x < 32) continue;  // outside the region: untouched by this pass
            // Pixel centres are mapped to -1..1 across the 32 x 32 region, with y growing
            // downward. The colour fades from opaque white at distance 0.2 from (0.5, -0.5) to
            // Color 2 (0.5, 0, 0, 0.5) at 0.6.
            const float px = ((x - 32) + 0.5f) / 32 * 2 - 1, py = (y + 0.5f) / 32 * 2 - 1;
            const float r = std::hypot(px - 0.5f, py + 0.5f);
            const float t = std::clamp((r - 0.2f) / 0.4f, 0.0f, 1.0f);
            const float cr = 1 + (0.5f - 1) * t, cg = 1 - t, cb = 1 - t, ca = 1 + (0.5f - 1) * t;
            // Premultiplied over the blue below. At (63, 31), r = hypot(0.46875, 1.46875) ≈ 1.54
            // and t = 1, giving (0.25, 0, 0.5, 1).
            const Pixel4 expected{cr * ca, cg * ca, cb * ca + (1 - ca), ca + (1 - ca)};
            EXPECT_PIXEL_NEAR(pixels[y * 64 + x], expected, 4e-3) << x << "," << y;
        }

    // Gradient from the region's top-left corner to its bottom-right, no input image.
    ctx.region = Region{0, 0, 64, 32};
    auto gradient = Create("Gradient");
    SetFloat(*gradient, "Position 1 X", -1);
    SetFloat(*gradient, "Position 1 Y", -1);
    SetFloat(*gradient, "Position 2 X", 1);
    SetFloat(*gradient, "Position 2 Y", 1);
    SetFloat(*gradient, "Color 2 G", 1);
    // There is no current image, so the gradient must supply an output buffer of its own.
    ctx.currentImage = nullptr;
    Evaluate(*gradient, ctx);
    ASSERT_TRUE(ctx.currentImage);
    const auto g = Pixels(*ctx.currentImage);
    for (uint32_t y : {0u, 16u, 31u})
        for (uint32_t x : {0u, 17u, 40u, 63u}) {
            const float px = (x + 0.5f) / 64 * 2 - 1, py = (y + 0.5f) / 32 * 2 - 1;
            const float ax = 2 * 2, ay = 2;  // (p2 - p1) with x scaled by the aspect 2
            // t projects the pixel's offset from p1, with x scaled by the aspect 2, onto the
            // direction (4, 2) over its squared length 20. At (63, 31): (1.984 x 8 + 1.969 x 2) /
            // 20 ≈ 0.99, nearly pure green.
            const float t = std::clamp(((px + 1) * 2 * ax + (py + 1) * ay) / (ax * ax + ay * ay), 0.0f, 1.0f);
            EXPECT_PIXEL_NEAR(g[y * 64 + x], (Pixel4{1 - t, 1, 1 - t, 1}), 4e-3) << x << "," << y;
        }
}

TEST_F(PassOperators, SpritesLandOnTheirPivotForEveryPivot) {
    // An 8 x 4 texture drawn 1:1 (scale 1080 / 32 in a 32-pixel-high region) at position (0, 0),
    // which is pixel (32, 16) of the 64 x 32 region.
    auto texture = Solid(8, 4, {1, 0, 0, 1});
    FixedImageOp tex(texture.get());
    auto sprite = Create("Sprite");
    Connect(*sprite, "Texture", tex);
    SetFloat(*sprite, "Scale.X", 1080.0f / 32);
    SetFloat(*sprite, "Scale.Y", 1080.0f / 32);
    // Where the sprite's top-left corner lands, per pivot (texel (ox, oy) at (32, 16)).
    const int corner[9][2] = {{28, 14}, {24, 14}, {32, 14}, {28, 16}, {24, 16}, {32, 16}, {28, 12}, {24, 12}, {32, 12}};
    auto target = Solid(64, 32, {0, 0, 0, 1});
    for (int pivot = 0; pivot < 9; ++pivot) {
        auto clear = Solid(64, 32, {0, 0, 0, 1});
        // Each pivot starts from a cleared black target, so only the current draw's red pixels are
        // counted.
        draw().CopyResource(*target, *clear);
        SetFloat(*sprite, "Pivot", float(pivot));
        ctx.currentImage = target.get();
        Evaluate(*sprite, ctx);
        EXPECT_EQ(ctx.currentImage, target.get());
        const auto pixels = Pixels(*target);
        int minX = 99, minY = 99, maxX = -1, maxY = -1;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                if (pixels[size_t(y) * 64 + size_t(x)][0] > 0.5f) {
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                    minY = std::min(minY, y), maxY = std::max(maxY, y);
                }
        EXPECT_EQ(minX, corner[pivot][0]) << "pivot " << pivot;
        EXPECT_EQ(minY, corner[pivot][1]) << "pivot " << pivot;
        // A bounding box of 8 x 4 pixels shows the draw is 1:1, with no stretch.
        EXPECT_EQ(maxX - minX, 7) << "pivot " << pivot;
        EXPECT_EQ(maxY - minY, 3) << "pivot " << pivot;
    }
    // Alpha 0 draws nothing.
    auto clear = Solid(64, 32, {0, 0, 0, 1});
    draw().CopyResource(*target, *clear);
    SetFloat(*sprite, "Color.A", 0);
    ctx.currentImage = target.get();
    Evaluate(*sprite, ctx);
    EXPECT_EQ(PixelAt(*target, 32, 16)[0], 0.0f);
}

TEST(SpriteTransform, TopRightPivotPutsTexelZeroThOnThePosition) {
    const float tw = 10, th = 6, rw = 1920, rh = 1080;
    const Matrix4 world = SpriteOp::World(0.5f, -0.25f, 2, 3, SpriteOp::kTopRight, tw, th, rw, rh);
    // Unit-quad corner (0, 1) is texel (0, th).
    const float x = world.m[1][0] + world.m[3][0], y = world.m[1][1] + world.m[3][1];
    EXPECT_NEAR(x, (0.5f + 1) * rw / 2, 1e-3);
    EXPECT_NEAR(y, (-0.25f + 1) * rh / 2, 1e-3);
    EXPECT_NEAR(world.m[0][0], 2 * tw, 1e-4);  // 1080-high reference: scale 2 is twice the texels
    EXPECT_NEAR(world.m[1][1], 3 * th, 1e-4);
}

TEST_F(PassOperators, ImageShaderGetsTheRegionAndItsParameters) {
    const std::string path = TestScratch() + "region_probe.hlsl";
    // The probe writes its region constants while Param3.Z is 0 and samples its input through the
    // region mapping otherwise.
    std::ofstream(path) << R"(
#include "common/imagepass.hlsli"
cbuffer P : register(b0) { float gTime; float2 gResolution; float2 gRegionScale; float2 gRegionOffset;
                           float3 gParam1; float3 gParam2; float3 gParam3; };
Texture2D gSource : register(t0);
SamplerState gSampler : register(s0);
ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }
float4 PS(ImagePixelIn i) : SV_Target0 {
    if (gParam3.z > 0.5) return gSource.SampleLevel(gSampler, TargetUV(i.uv, gRegionScale, gRegionOffset), 0.0);
    return float4(gRegionScale, gRegionOffset) + float4(0, 0, gParam2.y * gTime, gResolution.x);
})";
    auto shader = Create("ImageShader");
    SetText(*shader, "Filepath", path);
    SetFloat(*shader, "Param2.Y", 0.5f);
    SetFloat(*shader, "Param3.Z", 0.0f);
    auto target = Solid(64, 32, {-1, -1, -1, -1});
    ctx.currentImage = target.get();
    // A 32 x 16 region at (16, 8) in the 64 x 32 target: the expected scale is 0.5, 0.5 and the
    // offset 16/64 = 0.25, 8/32 = 0.25.
    ctx.region = Region{16, 8, 32, 16};
    Evaluate(*shader, ctx, 2.0f);
    EXPECT_EQ(ctx.currentImage, target.get());
    // Blue is offset.x plus Param2.Y x time, 0.25 + 0.5 x 2 = 1.25. Alpha is offset.y plus a
    // resolution of 32, the region's width rather than the target's.
    EXPECT_PIXEL_NEAR(PixelAt(*target, 20, 10), (Pixel4{0.5f, 0.5f, 1.25f, 0.25f + 32}), 1e-3);
    EXPECT_PIXEL_NEAR(PixelAt(*target, 47, 23), (Pixel4{0.5f, 0.5f, 1.25f, 0.25f + 32}), 1e-3);
    // Pixels just outside the region on either side keep the -1 fill.
    EXPECT_PIXEL_NEAR(PixelAt(*target, 15, 10), (Pixel4{-1, -1, -1, -1}), 1e-3);
    EXPECT_PIXEL_NEAR(PixelAt(*target, 48, 10), (Pixel4{-1, -1, -1, -1}), 1e-3);

    // Reading its input through the region parameters: the sub-region shows the same texels.
    SetFloat(*shader, "Param3.Z", 1.0f);
    auto source = Image(64, 32, [](uint32_t x, uint32_t y) { return Pixel4{float(x), float(y), 0, 1}; });
    FixedImageOp in(source.get());
    Connect(*shader, "ImageIn", in);
    Evaluate(*shader, ctx);
    // Target pixel (30, 12) shows texel (30, 12), so the region mapping sends target pixels to the
    // matching source texels.
    EXPECT_PIXEL_NEAR(PixelAt(*target, 30, 12), (Pixel4{30, 12, 0, 1}), 1e-3);

    // A missing file leaves the operator without a shader: it draws nothing.
    auto missing = Create("ImageShader");
    SetText(*missing, "Filepath", "data/shaders/imageShaders/none.hlsl");
    Evaluate(*missing, ctx);
    // Nothing is drawn, and the current image stays in place.
    EXPECT_EQ(ctx.currentImage, target.get());
}
