/*
 * Checks that BuildMipChain halves level sizes with truncation down to 1 and stores every level in
 * one pixel array. Each texel of a level is the coverage-weighted mean of the texels beneath it,
 * computed per channel and rounded half up, without overflowing 16-bit data.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/assets/MipChain.h"

namespace {

// Builds a one-byte-per-texel R8 image from width * height values.
DecodedImage Gray(uint32_t width, uint32_t height, std::vector<uint8_t> values) {
    DecodedImage image;
    image.layout = DecodedPixelLayout::R8;
    image.width = width;
    image.height = height;
    image.pixels = std::move(values);
    return image;
}

}  // namespace

TEST(MipChain, LevelSizesHalveDownToOne) {
    TextureImage texture = BuildMipChain(Gray(7, 3, std::vector<uint8_t>(21, 9)));
    ASSERT_EQ(texture.mipCount, 3u);  // 7x3, 3x1, 1x1
    EXPECT_EQ(MipExtent(7, 1), 3u);
    EXPECT_EQ(MipExtent(3, 1), 1u);
    EXPECT_EQ(MipExtent(3, 2), 1u);
    // One byte per texel across all three levels.
    EXPECT_EQ(texture.pixels.size(), 21u + 3 + 1);
    for (uint8_t value : texture.pixels) EXPECT_EQ(value, 9);  // a flat image stays flat

    // 2048 halves 11 times to reach 1, giving 12 levels. For 1 x 300 the longer side runs 300,
    // 150, 75, 37, 18, 9, 4, 2, 1, giving nine levels.
    EXPECT_EQ(FullMipCount(2048, 2048), 12u);
    EXPECT_EQ(FullMipCount(1, 1), 1u);
    EXPECT_EQ(FullMipCount(1, 300), 9u);
}

TEST(MipChain, EvenLevelsAverageTwoByTwo) {
    TextureImage texture = BuildMipChain(Gray(4, 2, {0, 4, 10, 20, 8, 12, 30, 41}));
    ASSERT_EQ(texture.mipCount, 3u);
    // 4x2 averages down to 2x1, then to 1x1.
    const uint8_t* level1 = texture.Subresource(0, 1);
    EXPECT_EQ(level1[0], 6);   // (0+4+8+12)/4
    EXPECT_EQ(level1[1], 25);  // (10+20+30+41)/4 = 25.25
    EXPECT_EQ(texture.Subresource(0, 2)[0], 16);  // (6+25)/2 = 15.5, rounded up
}

TEST(MipChain, OddSizesWeighEveryTexelByItsCoverage) {
    // 3 -> 1: all three columns count equally; the last column is not dropped.
    TextureImage three = BuildMipChain(Gray(3, 1, {0, 0, 90}));
    EXPECT_EQ(three.Subresource(0, 1)[0], 30);

    // 5 -> 2: each result covers 2.5 texels, the middle one shared half and half.
    TextureImage five = BuildMipChain(Gray(5, 1, {100, 100, 200, 0, 0}));
    const uint8_t* level1 = five.Subresource(0, 1);
    EXPECT_EQ(level1[0], 120);  // (100 + 100 + 0.5*200) / 2.5
    EXPECT_EQ(level1[1], 40);   // (0.5*200 + 0 + 0) / 2.5

    // 3x3 -> 1x1 is the mean of all nine.
    TextureImage square = BuildMipChain(Gray(3, 3, {9, 0, 0, 0, 0, 0, 0, 0, 72}));
    // The nine values sum to 81, and 81 / 9 = 9.
    EXPECT_EQ(square.Subresource(0, 1)[0], 9);
}

TEST(MipChain, ChannelsAreFilteredSeparatelyAndWideValuesKeepTheirRange) {
    DecodedImage rgba;
    rgba.layout = DecodedPixelLayout::Rgba8;
    rgba.width = 2;
    rgba.height = 1;
    rgba.pixels = {255, 0, 10, 255, 0, 255, 20, 0};
    TextureImage colour = BuildMipChain(std::move(rgba));
    EXPECT_EQ(colour.formatCode, 0x10204u);
    // (255 + 0) / 2 = 127.5 rounds to 128 in red, green and alpha, and (10 + 20) / 2 = 15 in blue.
    const uint8_t expected[] = {128, 128, 15, 128};
    EXPECT_EQ(std::memcmp(colour.Subresource(0, 1), expected, 4), 0);

    DecodedImage wide;
    wide.layout = DecodedPixelLayout::R16;
    wide.width = 3;
    wide.height = 1;
    // Three full-scale texels sum to 196605, which needs more than 16 bits, yet their mean must
    // stay 65535.
    const uint16_t values[3] = {65535, 65535, 65535};
    wide.pixels.resize(6);
    // pixels is a byte vector holding two bytes per texel, so the values are copied in rather than
    // assigned.
    std::memcpy(wide.pixels.data(), values, 6);
    TextureImage deep = BuildMipChain(std::move(wide));
    EXPECT_EQ(deep.formatCode, 0x10301u);
    uint16_t top;
    std::memcpy(&top, deep.Subresource(0, 1), 2);
    EXPECT_EQ(top, 65535);  // no overflow at the top of the range
}
