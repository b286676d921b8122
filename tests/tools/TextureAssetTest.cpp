// Normal maps decode to unit vectors that lean the right way; tiling textures continue across
// their edges; sprites fade out before their borders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "AssetFilesTest.h"
#include "AssetImage.h"

namespace {

const char* const kTiling[] = {"data/textures/stone_albedo.png", "data/textures/stone_normal.png",
                               "data/textures/metal_albedo.png", "data/textures/metal_normal.png",
                               "data/textures/panel_albedo.png", "data/textures/panel_normal.png",
                               "data/textures/cloth_albedo.png"};
const char* const kNormalMaps[] = {"data/textures/stone_normal.png", "data/textures/metal_normal.png",
                                   "data/textures/panel_normal.png"};

// Mean absolute channel difference between texel (x0, y0) and (x1, y1) along a line.
double StepDifference(const TextureImage& image, bool across, uint32_t a, uint32_t b) {
    const uint8_t* p = image.Subresource(0, 0);
    const uint32_t length = across ? image.height : image.width;
    double sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        const size_t ia = across ? (size_t(i) * image.width + a) : (size_t(a) * image.width + i);
        const size_t ib = across ? (size_t(i) * image.width + b) : (size_t(b) * image.width + i);
        for (int k = 0; k < 3; ++k) sum += std::abs(int(p[ia * 4 + size_t(k)]) - int(p[ib * 4 + size_t(k)]));
    }
    return sum / (3.0 * length);
}

TEST(TextureAssets, TilingTexturesContinueAcrossTheirEdges) {
    for (const char* path : kTiling) {
        TextureImage image;
        if (!LoadRgba8(path, image)) continue;
        EXPECT_EQ(image.width, 512u) << path;
        EXPECT_EQ(image.height, 512u) << path;
        for (bool across : {true, false}) {
            const uint32_t size = across ? image.width : image.height;
            // The seam must look like any other step between neighbours: compared with the
            // largest step in the middle rows or columns.
            double interior = 0;
            for (uint32_t i = size / 2 - 8; i < size / 2 + 8; ++i) interior = std::max(interior, StepDifference(image, across, i, i + 1));
            const double seam = StepDifference(image, across, size - 1, 0);
            EXPECT_LE(seam, interior * 1.5 + 1.0) << path << (across ? ": left/right" : ": top/bottom");
        }
    }
}

TEST(TextureAssets, NormalMapsHoldUnitVectorsFacingOut) {
    for (const char* path : kNormalMaps) {
        TextureImage image;
        if (!LoadRgba8(path, image)) continue;
        const uint8_t* p = image.Subresource(0, 0);
        size_t bad = 0, tilted = 0;
        for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
            float n[3];
            DecodeNormal(p + i * 4, n);
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (std::abs(length - 1.0f) > 0.02f || n[2] <= 0.0f || p[i * 4 + 3] != 255) ++bad;
            if (n[2] < 0.995f) ++tilted;
        }
        EXPECT_EQ(bad, 0u) << path;
        // A map that is flat everywhere would be a generator fault too.
        EXPECT_GT(tilted, size_t(image.width) * image.height / 50) << path;
    }
}

// The map's x follows +u (right) and its y +v (down the texture): a surface rising to the right
// leans its normal to the left, one rising downwards leans it up.
TEST(TextureAssets, NormalsLeanAwayFromRisingHeight) {
    const uint32_t size = 64;
    HeightField right(size, size), down(size, size);
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x) {
            right.At(x, y) = 4.0f * std::sin(2.0f * std::numbers::pi_v<float> * float(x) / float(size));
            down.At(x, y) = 4.0f * std::sin(2.0f * std::numbers::pi_v<float> * float(y) / float(size));
        }
    const std::vector<uint8_t> a = NormalMapRgba8(right, 1.0f), b = NormalMapRgba8(down, 1.0f);
    float n[3];
    DecodeNormal(&a[(size_t(5) * size + 0) * 4], n);  // rising fastest at x = 0
    EXPECT_LT(n[0], -0.2f);
    EXPECT_NEAR(n[1], 0.0f, 0.01f);
    DecodeNormal(&a[(size_t(5) * size + size / 2) * 4], n);  // falling at the middle
    EXPECT_GT(n[0], 0.2f);
    DecodeNormal(&b[(size_t(0) * size + 7) * 4], n);
    EXPECT_LT(n[1], -0.2f);
    EXPECT_NEAR(n[0], 0.0f, 0.01f);
    // Flat ground stores exactly "no tilt" (0x80), which the shader treats as no map.
    const std::vector<uint8_t> flat = NormalMapRgba8(HeightField(4, 4), 1.0f);
    EXPECT_EQ(flat[0], 128);
    EXPECT_EQ(flat[1], 128);
    EXPECT_EQ(flat[2], 255);
}

float Alpha(const TextureImage& image, uint32_t x, uint32_t y) {
    return image.Subresource(0, 0)[(size_t(y) * image.width + x) * 4 + 3] / 255.0f;
}

TEST(TextureAssets, SpritesFadeOutBeforeTheirBorders) {
    for (const char* path : {"data/textures/sprite_glow.png", "data/textures/sprite_smoke.png", "data/textures/decal_sigil.png"}) {
        TextureImage image;
        if (!LoadRgba8(path, image)) continue;
        float border = 0;
        for (uint32_t i = 0; i < image.width; ++i)
            border = std::max({border, Alpha(image, i, 0), Alpha(image, i, image.height - 1), Alpha(image, 0, i),
                               Alpha(image, image.width - 1, i)});
        EXPECT_LT(border, 0.02f) << path;
        // Straight-alpha friendly: transparent texels keep a light colour, not black.
        const uint8_t* corner = image.Subresource(0, 0);
        EXPECT_GT(int(corner[0]) + corner[1] + corner[2], 300) << path;
    }
    TextureImage glow;
    if (LoadRgba8("data/textures/sprite_glow.png", glow)) {
        EXPECT_EQ(glow.width, 128u);
        EXPECT_GT(Alpha(glow, 64, 64), 0.9f);
    }
    TextureImage smoke;
    if (LoadRgba8("data/textures/sprite_smoke.png", smoke)) EXPECT_GT(Alpha(smoke, 64, 64), 0.5f);
}

TEST(TextureAssets, LogoSpellsOutOpaqueLetters) {
    TextureImage logo;
    if (!LoadRgba8("data/textures/logo_quolm.png", logo)) return;
    EXPECT_EQ(logo.width, 512u);
    EXPECT_EQ(logo.height, 128u);
    // Opaque columns form five separate letters along the mid-line of the x-height.
    int letters = 0;
    bool inside = false;
    for (uint32_t x = 0; x < logo.width; ++x) {
        bool opaque = false;
        for (uint32_t y = 40; y < 100; ++y) opaque = opaque || Alpha(logo, x, y) > 0.9f;
        if (opaque && !inside) ++letters;
        inside = opaque;
    }
    EXPECT_EQ(letters, 5);
    EXPECT_LT(Alpha(logo, 2, 2), 0.05f);
}

}  // namespace
