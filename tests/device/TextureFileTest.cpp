/*
 * Tests the texture loader from end to end. It picks a decoder from the file extension, builds the
 * texture folder path, and turns PNG, JPEG and TIFF files made by the shared encoders into
 * TextureImage pixels and mip chains. Each case writes bytes into a ScratchFolder and loads them
 * through LoadTextureImage or straight through a Decode*Image function. It then checks the format
 * code, the sizes, and exact or near texel values, reading 16-bit and 12-bit results back as half
 * floats. The later cases feed in cut, noisy or lying files and measure peak resident memory in a
 * child process, so an oversized declaration must be refused before anything large is allocated.
 */
#include <gtest/gtest.h>

#include <tiffio.h>
#include <zlib.h>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "AssetTestFiles.h"
#include "device/assets/TextureFile.h"
#include "platform/ChildProcess.h"
#include "base/HalfFloat.h"
#include "platform/ImageDecoders.h"

namespace {

// Loads a file that must load, printing the loader's message on failure. EXPECT rather than ASSERT
// lets the test go on, so after a failure the returned texture is whatever LoadTextureImage left
// in it.
TextureImage LoadOk(const std::string& path) {
    TextureImage texture;
    std::string error;
    EXPECT_TRUE(LoadTextureImage(path, texture, error)) << error;
    return texture;
}

// Loads a file that must fail with a non-empty message, and returns the message so callers can
// look for a phrase in it.
std::string LoadError(const std::string& path) {
    TextureImage texture;
    std::string error;
    EXPECT_FALSE(LoadTextureImage(path, texture, error));
    EXPECT_FALSE(error.empty());
    return error;
}

}  // namespace

// Only the text after the last dot counts: "wall.png.bak" ends in "bak" and is unsupported. In
// "../textures/wall" the last dot is in the folder part, so the text after it is "/textures/wall"
// and no kind matches.
TEST(TextureFile, ExtensionIsTheTextAfterTheLastDotInAnyCase) {
    EXPECT_EQ(TextureFileKindOf("wall.jpg"), TextureFileKind::Jpeg);
    EXPECT_EQ(TextureFileKindOf("wall.png"), TextureFileKind::Png);
    EXPECT_EQ(TextureFileKindOf("wall.tif"), TextureFileKind::Tiff);
    EXPECT_EQ(TextureFileKindOf("OutputCube.dds"), TextureFileKind::Dds);
    EXPECT_EQ(TextureFileKindOf("wall.v2.final.png"), TextureFileKind::Png);
    EXPECT_EQ(TextureFileKindOf("wall.png.bak"), TextureFileKind::Unsupported);
    // Spellings other tools write.
    EXPECT_EQ(TextureFileKindOf("wall.PNG"), TextureFileKind::Png);
    EXPECT_EQ(TextureFileKindOf("wall.Jpg"), TextureFileKind::Jpeg);
    EXPECT_EQ(TextureFileKindOf("wall.JPG"), TextureFileKind::Jpeg);
    EXPECT_EQ(TextureFileKindOf("wall.jpeg"), TextureFileKind::Jpeg);
    EXPECT_EQ(TextureFileKindOf("wall.tiff"), TextureFileKind::Tiff);
    EXPECT_EQ(TextureFileKindOf("wall.TIF"), TextureFileKind::Tiff);
    EXPECT_EQ(TextureFileKindOf("cube.DDS"), TextureFileKind::Dds);
    // Among the checked spellings only jpg and jpeg, in any case, map to Jpeg; "jpe" does not.
    EXPECT_EQ(TextureFileKindOf("wall.jpe"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall.gif"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("../textures/wall"), TextureFileKind::Unsupported);
}

// A relative name gets the "data//textures//" prefix with doubled separators. A literal path comes
// back unchanged, so a literal path that already carries the prefix is not prefixed twice.
TEST(TextureFile, PathIsRelativeToTheTextureFolderUnlessLiteral) {
    EXPECT_EQ(TextureFilePath("stone.png", false), "data//textures//stone.png");
    EXPECT_EQ(TextureFilePath("stone.png", true), "stone.png");
    EXPECT_EQ(TextureFilePath("data//textures//stone.png", true), "data//textures//stone.png");
}

TEST(TextureFile, OtherExtensionSpellingsLoadThroughTheSameDecoders) {
    ScratchFolder folder;
    PngSpec spec;
    // Three samples with the other PngSpec settings left at their defaults load as RGBA8, as the
    // RGB file in the next test does.
    spec.samples = {1, 2, 3};
    WriteBytes(folder.File("a.PNG"), EncodePng(spec));
    EXPECT_EQ(LoadOk(folder.File("a.PNG")).formatCode, FormatCode::RGBA8);
    // EncodeJpeg takes width, height, channel count and samples; one gray sample loads as a single
    // 8-bit channel.
    WriteBytes(folder.File("b.JPEG"), EncodeJpeg(1, 1, 1, {77}));
    EXPECT_EQ(LoadOk(folder.File("b.JPEG")).formatCode, FormatCode::R8);
    WriteBytes(folder.File("c.tiff"), EncodeTiff(1, 1, 1, 8, {5}));
    EXPECT_EQ(LoadOk(folder.File("c.tiff")).formatCode, FormatCode::R8);
    // A PNG named as a JPEG goes to the JPEG decoder and is refused by it.
    WriteBytes(folder.File("d.Jpg"), EncodePng(spec));
    EXPECT_NE(LoadError(folder.File("d.Jpg")).find("not a JPEG"), std::string::npos);
    WriteBytes(folder.File("e.gif"), EncodePng(spec));
    EXPECT_NE(LoadError(folder.File("e.gif")).find("extension"), std::string::npos);
    // A file that does not exist fails with a "not found" message.
    EXPECT_NE(LoadError(folder.File("missing.png")).find("not found"), std::string::npos);
}

TEST(TextureFile, RgbPngBecomesOpaqueRgba8WithMipChain) {
    ScratchFolder folder;
    PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
    WriteBytes(folder.File("rgb.png"), EncodePng(spec));
    TextureImage texture = LoadOk(folder.File("rgb.png"));
    EXPECT_EQ(texture.formatCode, 0x10204u);
    EXPECT_EQ(texture.width, 3u);
    EXPECT_EQ(texture.height, 2u);
    EXPECT_EQ(texture.arraySize, 1u);
    ASSERT_EQ(texture.mipCount, 2u);  // 3x2, 1x1
    // The pixel buffer holds every mip level in turn: 3 × 2 × 4 = 24 bytes for the top level and 4
    // for the 1x1 level, 28 in all.
    ASSERT_EQ(texture.pixels.size(), 3u * 2 * 4 + 4);
    // Each RGB pixel gains an alpha of 255.
    const uint8_t expectedFirstRow[] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    EXPECT_EQ(std::memcmp(texture.pixels.data(), expectedFirstRow, sizeof expectedFirstRow), 0);
    // Rows are 3 × 4 = 12 bytes and the third pixel starts 8 bytes in, so index 20 is the red of
    // the input pixel (160, 170, 180).
    EXPECT_EQ(texture.pixels[12 + 8], 160);  // second row, third pixel, red
    // Mip level 1 is the 1x1 level; the reds 10, 40, 70, 100, 130 and 160 sum to 510, and 510 / 6
    // = 85.
    const uint8_t* last = texture.Subresource(0, 1);
    EXPECT_EQ(last[0], 85);  // mean of the six reds
    EXPECT_EQ(last[3], 255);
}

TEST(TextureFile, PngLayouts) {
    ScratchFolder folder;
    {
        PngSpec gray;  // 4-bit gray is widened to 8 bits
        gray.width = 2;
        gray.colorType = 0;
        gray.bitDepth = 4;
        gray.samples = {15, 0};
        WriteBytes(folder.File("g4.png"), EncodePng(gray));
        TextureImage texture = LoadOk(folder.File("g4.png"));
        EXPECT_EQ(texture.formatCode, 0x10201u);
        // 15 is the largest 4-bit value and comes out as 255, while 0 stays 0.
        EXPECT_EQ(texture.pixels[0], 255);
        EXPECT_EQ(texture.pixels[1], 0);
    }
    {
        PngSpec gray16;
        gray16.width = 2;
        gray16.colorType = 0;
        gray16.bitDepth = 16;
        gray16.samples = {0x1234, 0xFEDC};
        WriteBytes(folder.File("g16.png"), EncodePng(gray16));
        TextureImage texture = LoadOk(folder.File("g16.png"));
        EXPECT_EQ(texture.formatCode, 0x10301u);
        uint16_t values[2];
        // Sixteen-bit gray keeps its exact values, two bytes per texel, read in host order by
        // memcpy.
        std::memcpy(values, texture.pixels.data(), 4);
        EXPECT_EQ(values[0], 0x1234);
        EXPECT_EQ(values[1], 0xFEDC);
    }
    {
        PngSpec palette;  // palette entry 1 transparent
        palette.width = 2;
        palette.colorType = 3;
        // The palette holds red, then blue. Entry 1 is transparent, so the second pixel is blue
        // with alpha 0 and the first stays opaque red.
        palette.palette = {255, 0, 0, 0, 0, 255};
        palette.transparentIndex = 1;
        palette.samples = {0, 1};
        WriteBytes(folder.File("p.png"), EncodePng(palette));
        TextureImage texture = LoadOk(folder.File("p.png"));
        EXPECT_EQ(texture.formatCode, 0x10204u);
        const uint8_t expected[] = {255, 0, 0, 255, 0, 0, 255, 0};
        EXPECT_EQ(std::memcmp(texture.pixels.data(), expected, 8), 0);
    }
    {
        PngSpec srgb;  // sRGB-marked colour is stored as BGRA8 sRGB
        srgb.colorType = 6;
        srgb.srgb = true;
        srgb.samples = {200, 100, 50, 128};
        WriteBytes(folder.File("s.png"), EncodePng(srgb));
        TextureImage texture = LoadOk(folder.File("s.png"));
        EXPECT_EQ(texture.formatCode, 0x70207u);
        // Red and blue swap places for BGRA, so 200, 100, 50 is stored as 50, 100, 200, with alpha
        // kept at 128.
        const uint8_t expected[] = {50, 100, 200, 128};
        EXPECT_EQ(std::memcmp(texture.pixels.data(), expected, 4), 0);
    }
}

namespace {

// Reads mip level mip of Subresource(0, mip) as half floats widened to float. The count is that
// level's byte size divided by two, so this only makes sense for formats with two bytes per
// channel, such as RGBA16F.
std::vector<float> HalfTexels(const TextureImage& texture, uint32_t mip = 0) {
    const auto* halves = reinterpret_cast<const uint16_t*>(texture.Subresource(0, mip));
    std::vector<float> values(MipLevelBytes(texture.formatCode, texture.width, texture.height, mip) / 2);
    for (size_t i = 0; i < values.size(); ++i) values[i] = FloatFromHalf(halves[i]);
    return values;
}

}  // namespace

// Normal and height maps are often 16-bit: colour keeps its precision as half floats.
TEST(TextureFile, SixteenBitColourPngBecomesHalfFloat) {
    ScratchFolder folder;
    PngSpec rgb;
    rgb.width = 2;
    rgb.height = 2;
    rgb.bitDepth = 16;
    // Four RGB pixels: (0, 0x8000, 0xFFFF), (0x1234, 0x4321, 0x0101), black and white.
    rgb.samples = {0, 0x8000, 0xFFFF, 0x1234, 0x4321, 0x0101, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF};
    WriteBytes(folder.File("rgb16.png"), EncodePng(rgb));
    TextureImage texture = LoadOk(folder.File("rgb16.png"));
    EXPECT_EQ(texture.formatCode, FormatCode::RGBA16F);
    ASSERT_EQ(texture.mipCount, 2u);
    // Each texel is four halves, or 8 bytes; the 2x2 level takes 32 bytes and the 1x1 level 8, so
    // (4 + 1) × 8 = 40.
    ASSERT_EQ(texture.pixels.size(), (4u + 1u) * 8u);
    std::vector<float> top = HalfTexels(texture);
    // The first two pixels as sample / 65535, each with an alpha of 1 added.
    const float expected[] = {0, 0x8000 / 65535.0f, 1, 1, 0x1234 / 65535.0f, 0x4321 / 65535.0f, 0x0101 / 65535.0f, 1};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(top[i], expected[i], 1e-3f) << i;
    // 0x1234 / 65535 needs more than 8 bits: the half keeps it within its 11-bit precision.
    EXPECT_NEAR(top[4], 0x1234 / 65535.0f, 0.0712f / 2048);
    const std::vector<float> mip = HalfTexels(texture, 1);
    // The 1x1 red is the mean of the four reds 0, 0x1234, 0 and 0xFFFF, which is (0 + 0.0711 + 0 +
    // 1) / 4, about 0.268.
    EXPECT_NEAR(mip[0], (0 + 0x1234 / 65535.0f + 0 + 1) / 4, 1e-3f);
    EXPECT_NEAR(mip[3], 1.0f, 1e-3f);

    PngSpec grayAlpha;
    grayAlpha.colorType = 4;
    grayAlpha.bitDepth = 16;
    grayAlpha.samples = {0x4000, 0xC000};
    WriteBytes(folder.File("ga16.png"), EncodePng(grayAlpha));
    texture = LoadOk(folder.File("ga16.png"));
    EXPECT_EQ(texture.formatCode, FormatCode::RGBA16F);
    top = HalfTexels(texture);
    // Gray with alpha spreads the gray sample over red, green and blue: 0x4000 is about 0.25 and
    // alpha 0xC000 about 0.75.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(top[c], 0x4000 / 65535.0f, 1e-3f);
    EXPECT_NEAR(top[3], 0xC000 / 65535.0f, 1e-3f);

    PngSpec rgba;
    rgba.colorType = 6;
    rgba.bitDepth = 16;
    rgba.samples = {0xFFFF, 0, 0x7FFF, 0x8000};
    WriteBytes(folder.File("rgba16.png"), EncodePng(rgba));
    top = HalfTexels(LoadOk(folder.File("rgba16.png")));
    EXPECT_NEAR(top[0], 1, 1e-3f);
    // 0x7FFF and 0x8000 both land within 1e-3 of 0.5.
    EXPECT_NEAR(top[2], 0.5f, 1e-3f);
    EXPECT_NEAR(top[3], 0.5f, 1e-3f);
}

// One picture, one gamma: an sRGB-marked PNG samples as linear light whatever its colour type, depth
// or transparency.
TEST(TextureFile, SrgbMarkedPngsAllSampleAsLinearLight) {
    ScratchFolder folder;
    // The spec is taken by value and marked only inside the lambda, so gray itself stays unmarked,
    // which the final check relies on.
    auto load = [&](PngSpec spec, const char* name) {
        spec.srgb = true;
        WriteBytes(folder.File(name), EncodePng(spec));
        return LoadOk(folder.File(name));
    };
    PngSpec gray;
    gray.colorType = 0;
    gray.samples = {128};
    TextureImage plain = load(gray, "g.png");
    // Marked 8-bit gray is widened to four channels: 128 in each colour and alpha 255.
    EXPECT_EQ(plain.formatCode, FormatCode::BGRA8Srgb);
    const uint8_t expected[] = {128, 128, 128, 255};
    EXPECT_EQ(std::memcmp(plain.pixels.data(), expected, 4), 0);

    PngSpec grayAlpha = gray;
    grayAlpha.colorType = 4;
    grayAlpha.samples = {128, 255};
    // Gray 128 with full alpha gives the same four bytes as plain marked gray.
    TextureImage transparent = load(grayAlpha, "ga.png");
    EXPECT_EQ(transparent.formatCode, FormatCode::BGRA8Srgb);
    EXPECT_EQ(std::memcmp(transparent.pixels.data(), expected, 4), 0);

    PngSpec colour;
    colour.colorType = 6;
    colour.samples = {200, 100, 50, 128};
    TextureImage bgra = load(colour, "s.png");
    EXPECT_EQ(bgra.formatCode, FormatCode::BGRA8Srgb);
    const uint8_t swapped[] = {50, 100, 200, 128};
    EXPECT_EQ(std::memcmp(bgra.pixels.data(), swapped, 4), 0);

    // 16 bits: no sRGB format that deep, so the decoder makes the values linear. sRGB 0.5 is 0.214.
    PngSpec gray16;
    gray16.colorType = 0;
    gray16.bitDepth = 16;
    gray16.samples = {0x8000};
    TextureImage deepGray = load(gray16, "g16.png");
    // Sixteen-bit gray stays a single R16 channel, now holding linear values.
    EXPECT_EQ(deepGray.formatCode, FormatCode::R16);
    uint16_t value;
    std::memcpy(&value, deepGray.pixels.data(), 2);
    EXPECT_NEAR(value / 65535.0, 0.2140, 0.001);

    PngSpec colour16;
    colour16.colorType = 6;
    colour16.bitDepth = 16;
    // Samples are R 0x8000, G 0xFFFF, B 0 and A 0x8000; 1.0 maps to itself under the sRGB curve,
    // so green stays at 1.
    colour16.samples = {0x8000, 0xFFFF, 0, 0x8000};
    const std::vector<float> linear = HalfTexels(load(colour16, "c16.png"));
    EXPECT_NEAR(linear[0], 0.2140f, 0.001f);
    EXPECT_NEAR(linear[1], 1.0f, 0.001f);
    EXPECT_NEAR(linear[3], 0.5f, 0.001f);  // alpha is never encoded

    // Without the mark the same gray file stays one linear 8-bit channel.
    WriteBytes(folder.File("unmarked.png"), EncodePng(gray));
    EXPECT_EQ(LoadOk(folder.File("unmarked.png")).formatCode, FormatCode::R8);
}

TEST(TextureFile, JpegGrayAndColour) {
    ScratchFolder folder;
    // A 16x8 gray image of one value, so JPEG loss stays within ±2.
    std::vector<uint8_t> gray(16 * 8, 77);
    WriteBytes(folder.File("g.jpg"), EncodeJpeg(16, 8, 1, gray));
    TextureImage grayTexture = LoadOk(folder.File("g.jpg"));
    EXPECT_EQ(grayTexture.formatCode, 0x10201u);
    // Edges halve until both reach 1: 16x8, 8x4, 4x2, 2x1 and 1x1 make five levels.
    EXPECT_EQ(grayTexture.mipCount, 5u);
    EXPECT_NEAR(grayTexture.pixels[5], 77, 2);
    // Every input texel is 77, so the averaged 1x1 level is still about 77.
    EXPECT_NEAR(grayTexture.Subresource(0, 4)[0], 77, 2);

    std::vector<uint8_t> colour;
    for (int i = 0; i < 8 * 8; ++i) colour.insert(colour.end(), {200, 40, 40});
    WriteBytes(folder.File("c.jpg"), EncodeJpeg(8, 8, 3, colour));
    TextureImage colourTexture = LoadOk(folder.File("c.jpg"));
    // Three-channel JPEG gains an alpha channel of 255, as line checks below show.
    EXPECT_EQ(colourTexture.formatCode, 0x10204u);
    EXPECT_NEAR(colourTexture.pixels[0], 200, 4);
    EXPECT_NEAR(colourTexture.pixels[1], 40, 4);
    EXPECT_EQ(colourTexture.pixels[3], 255);
}

// CMYK as libjpeg writes it: with Adobe's marker (channels stored inverted) or without (plain ink).
TEST(TextureFile, CmykJpegBecomesRgb) {
    ScratchFolder folder;
    // Red (200, 40, 40) as ink: C 0, M 204, Y 204, K 55.
    std::vector<uint8_t> inverted, plain;
    for (int i = 0; i < 8 * 8; ++i) {
        // With the Adobe marker each ink is stored inverted: 255 − 0 = 255, 255 − 204 = 51 and 255
        // − 55 = 200. The inks fit (255 − ink) × (255 − K) / 255: 255 × 200 / 255 = 200 for red,
        // and 51 × 200 / 255 = 40 for green and blue.
        inverted.insert(inverted.end(), {255, 51, 51, 200});
        plain.insert(plain.end(), {0, 204, 204, 55});
    }
    // The last EncodeJpeg argument chooses whether the Adobe marker is written.
    WriteBytes(folder.File("adobe.jpg"), EncodeJpeg(8, 8, 4, inverted, true));
    WriteBytes(folder.File("plain.jpg"), EncodeJpeg(8, 8, 4, plain, false));
    for (const char* name : {"adobe.jpg", "plain.jpg"}) {
        // SCOPED_TRACE names the file in any failure inside the loop.
        SCOPED_TRACE(name);
        TextureImage texture = LoadOk(folder.File(name));
        EXPECT_EQ(texture.formatCode, FormatCode::RGBA8);
        EXPECT_NEAR(texture.pixels[0], 200, 4);
        EXPECT_NEAR(texture.pixels[1], 40, 4);
        EXPECT_NEAR(texture.pixels[2], 40, 4);
        EXPECT_EQ(texture.pixels[3], 255);
    }
}

TEST(TextureFile, TiffLayouts) {
    ScratchFolder folder;
    // Two RGBA pixels come through byte for byte.
    WriteBytes(folder.File("rgba.tif"), EncodeTiff(2, 1, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8}));
    TextureImage rgba = LoadOk(folder.File("rgba.tif"));
    EXPECT_EQ(rgba.formatCode, 0x10204u);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(rgba.pixels.data(), expected, 8), 0);

    std::vector<uint8_t> raw16(4);
    // The raw file bytes are two host-order 16-bit values, and the decoded bytes are compared
    // against the same memory.
    const uint16_t values[2] = {0x0102, 0xF0E0};
    std::memcpy(raw16.data(), values, 4);
    WriteBytes(folder.File("g16.tif"), EncodeTiff(2, 1, 1, 16, raw16));
    TextureImage gray = LoadOk(folder.File("g16.tif"));
    EXPECT_EQ(gray.formatCode, 0x10301u);
    EXPECT_EQ(std::memcmp(gray.pixels.data(), values, 4), 0);

    // With min-is-white, 0 means white: it comes out as 255 − 0 = 255, and 200 becomes 255 − 200 =
    // 55.
    WriteBytes(folder.File("white.tif"), EncodeTiff(2, 1, 1, 8, {0, 200}, 1, 0 /* min-is-white */));
    TextureImage white = LoadOk(folder.File("white.tif"));
    EXPECT_EQ(white.formatCode, 0x10201u);
    EXPECT_EQ(white.pixels[0], 255);
    EXPECT_EQ(white.pixels[1], 55);

    std::vector<uint8_t> floats(4 * 3 * 2, 0);
    WriteBytes(folder.File("f.tif"), EncodeTiff(2, 1, 3, 32, floats, 3));
    // A three-channel file of 32-bit samples is refused with a message.
    LoadError(folder.File("f.tif"));

    // 16-bit colour and gray with alpha keep their precision as half floats.
    const uint16_t rgb16[] = {0xFFFF, 0x1234, 0, 0x8000, 0x8000, 0x8000};
    std::vector<uint8_t> raw(sizeof rgb16);
    std::memcpy(raw.data(), rgb16, sizeof rgb16);
    WriteBytes(folder.File("rgb16.tif"), EncodeTiff(2, 1, 3, 16, raw));
    // Two RGB pixels, (0xFFFF, 0x1234, 0) and three 0x8000 samples; texels[4] is the second
    // pixel's red and texels[3] the alpha added as exactly 1.
    TextureImage deep = LoadOk(folder.File("rgb16.tif"));
    EXPECT_EQ(deep.formatCode, FormatCode::RGBA16F);
    std::vector<float> texels = HalfTexels(deep);
    EXPECT_NEAR(texels[0], 1, 1e-3f);
    EXPECT_NEAR(texels[1], 0x1234 / 65535.0f, 1e-4f);
    EXPECT_EQ(texels[3], 1.0f);
    EXPECT_NEAR(texels[4], 0.5f, 1e-3f);

    const uint16_t grayAlpha16[] = {0x4000, 0xFFFF, 0xFFFF, 0x2000};
    raw.assign(sizeof grayAlpha16, 0);
    std::memcpy(raw.data(), grayAlpha16, sizeof grayAlpha16);
    WriteBytes(folder.File("ga16.tif"), EncodeTiff(2, 1, 2, 16, raw));
    texels = HalfTexels(LoadOk(folder.File("ga16.tif")));
    // Gray 0x4000, about 0.25, is copied into red, green and blue; texels[7] is the second pixel's
    // alpha, 0x2000, about 0.125.
    EXPECT_NEAR(texels[0], 0.25f, 1e-3f);
    EXPECT_NEAR(texels[2], 0.25f, 1e-3f);
    EXPECT_EQ(texels[3], 1.0f);
    EXPECT_NEAR(texels[7], 0.125f, 1e-3f);
}

// Samples in separate planes and 12-bit samples, as scanners and cameras write them, read exactly:
// interleaved and planar files of the same pixels decode alike, uncompressed or not.
TEST(TextureFile, TiffPlanesAndTwelveBitSamples) {
    const uint32_t w = 3, h = 2;
    // Builds raw 16-bit samples from value(pixel, sample). Planar output is sample 0 of all six
    // pixels, then sample 1, and so on; interleaved output keeps each pixel's samples together.
    // With two samples, planar is g0…g5 a0…a5 and interleaved is g0 a0 g1 a1 ….
    auto planes16 = [&](int samples, const std::function<uint16_t(uint32_t, int)>& value, bool planar) {
        std::vector<uint16_t> v;
        for (int p = 0; p < (planar ? samples : 1); ++p)
            for (uint32_t i = 0; i < w * h; ++i)
                for (int s = planar ? p : 0; s < (planar ? p + 1 : samples); ++s) v.push_back(value(i, s));
        std::vector<uint8_t> raw(v.size() * 2);
        std::memcpy(raw.data(), v.data(), raw.size());
        return raw;
    };
    // MSB-first 12-bit packing of each row (rows pad to a byte).
    auto pack12 = [&](const std::vector<uint16_t>& values, size_t perRow) {
        std::vector<uint8_t> out;
        for (size_t r = 0; r < values.size() / perRow; ++r) {
            uint32_t acc = 0;
            int held = 0;
            for (size_t i = 0; i < perRow; ++i) {
                // Only the low held bits of acc matter: higher bits are already written, and the
                // unsigned shift drops them, so rows longer than 32 bits still pack. For example,
                // 0xABC and 0xDEF give 0xAB, 0xCD, 0xEF.
                acc = acc << 12 | values[r * perRow + i];
                held += 12;
                while (held >= 8) out.push_back(static_cast<uint8_t>(acc >> (held -= 8)));
            }
            // Leftover bits go to the top of one last byte, with zeros below them. Three 12-bit
            // values make 36 bits: four full bytes plus 4 bits in a fifth.
            if (held) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
        }
        return out;
    };
    // Decodes straight through DecodeTiffImage, with no file and no mip chain, so the checks see a
    // single decoded level.
    auto decode = [](const std::vector<uint8_t>& file) {
        DecodedImage image;
        std::string error;
        EXPECT_TRUE(DecodeTiffImage(file.data(), file.size(), image, error)) << error;
        return image;
    };
    // Reads a decoded image's pixel bytes as a run of two-byte half floats.
    auto halves = [](const DecodedImage& image) {
        std::vector<float> out(image.pixels.size() / 2);
        for (size_t i = 0; i < out.size(); ++i) {
            uint16_t bits;
            std::memcpy(&bits, &image.pixels[i * 2], 2);
            out[i] = FloatFromHalf(bits);
        }
        return out;
    };
    // Files kept for the truncation checks after the loop: the planar RGBA file and the 12-bit
    // gray file of each compression.
    std::vector<std::vector<uint8_t>> damaged;
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        SCOPED_TRACE(compression);
        // 16-bit RGBA and gray-alpha in planes.
        auto rgba = [](uint32_t i, int s) { return static_cast<uint16_t>(i * 9000 + uint32_t(s) * 4099 + 17); };
        const std::vector<uint8_t> planarRgba = EncodeTiff(w, h, 4, 16, planes16(4, rgba, true), 1, -1, compression, true);
        std::vector<float> texels = halves(decode(planarRgba));
        const std::vector<float> interleaved = halves(decode(EncodeTiff(w, h, 4, 16, planes16(4, rgba, false), 1, -1, compression)));
        ASSERT_EQ(texels.size(), w * h * 4u);
        // Planar and interleaved files must give bit-identical floats, not merely close ones.
        EXPECT_EQ(texels, interleaved);
        for (uint32_t i = 0; i < w * h; ++i)
            for (int s = 0; s < 4; ++s) EXPECT_NEAR(texels[i * 4 + s], rgba(i, s) / 65535.0f, 1e-3f) << i << "," << s;
        damaged.push_back(planarRgba);

        // Gray rises and alpha falls with the pixel index.
        auto grayAlpha = [](uint32_t i, int s) { return static_cast<uint16_t>(s ? 65535 - i * 1000 : i * 12000); };
        texels = halves(decode(EncodeTiff(w, h, 2, 16, planes16(2, grayAlpha, true), 1, -1, compression, true)));
        for (uint32_t i = 0; i < w * h; ++i) {
            // Gray with alpha decodes to four channels: gray in the first three and alpha in the
            // fourth.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(texels[i * 4 + c], grayAlpha(i, 0) / 65535.0f, 1e-3f);
            EXPECT_NEAR(texels[i * 4 + 3], grayAlpha(i, 1) / 65535.0f, 1e-3f);
        }

        // 8-bit RGBA in planes, unpremultiplied as stored.
        std::vector<uint8_t> bytes(w * h * 4);
        // The first w × h × 3 = 18 bytes, the colour planes, are 200 − k, and the alpha plane is
        // 100 + k. Because the file is planar, pixel i's sample s is bytes[s × w × h + i].
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(k < w * h * 3 ? 200 - k : 100 + k);
        DecodedImage rgba8 = decode(EncodeTiff(w, h, 4, 8, bytes, 1, -1, compression, true));
        ASSERT_EQ(rgba8.layout, DecodedPixelLayout::Rgba8);
        for (uint32_t i = 0; i < w * h; ++i)
            for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(rgba8.pixels[i * 4 + s], bytes[s * w * h + i]) << i << "," << s;

        // 12-bit gray widens to the nearest 16-bit value; 12-bit colour becomes v / 4095.
        std::vector<uint16_t> gray12 = {0, 1, 2048, 4094, 4095, 1234};
        DecodedImage gray = decode(EncodeTiff(w, h, 1, 12, pack12(gray12, w), 1, -1, compression));
        ASSERT_EQ(gray.layout, DecodedPixelLayout::R16);
        for (size_t i = 0; i < gray12.size(); ++i) {
            uint16_t wide;
            std::memcpy(&wide, &gray.pixels[i * 2], 2);
            // Worked values: 4095 becomes 65535, 1 becomes 16 and 0 stays 0.
            EXPECT_EQ(wide, std::lround(gray12[i] * 65535.0 / 4095.0)) << gray12[i];
        }
        damaged.push_back(EncodeTiff(w, h, 1, 12, pack12(gray12, w), 1, -1, compression));
        std::vector<uint16_t> rgb12;
        // k × 241 mod 4096 keeps every value within 12 bits while varying it across channels.
        for (uint32_t k = 0; k < w * h * 3; ++k) rgb12.push_back(static_cast<uint16_t>(k * 241 % 4096));
        for (bool planar : {false, true}) {
            std::vector<uint16_t> stored = rgb12;
            if (planar)
                for (uint32_t i = 0; i < w * h; ++i)
                    for (uint32_t s = 0; s < 3; ++s) stored[s * w * h + i] = rgb12[i * 3 + s];
            // A plane row holds w samples and an interleaved row w × 3, which is the run pack12
            // pads to a byte.
            texels = halves(decode(EncodeTiff(w, h, 3, 12, pack12(stored, planar ? w : w * 3), 1, -1, compression, planar)));
            ASSERT_EQ(texels.size(), w * h * 4u);
            for (uint32_t i = 0; i < w * h; ++i) {
                for (uint32_t s = 0; s < 3; ++s)
                    EXPECT_EQ(texels[i * 4 + s], FloatFromHalf(HalfFromFloat(rgb12[i * 3 + s] / 4095.0f))) << planar << i;
                EXPECT_EQ(texels[i * 4 + 3], 1.0f);
            }
        }
    }
    // Cut short: refused with a message, or (when only the end of the directory is lost and libtiff
    // recovers) the same pixels; never garbage.
    for (const std::vector<uint8_t>& file : damaged) {
        DecodedImage intact;
        std::string error;
        ASSERT_TRUE(DecodeTiffImage(file.data(), file.size(), intact, error)) << error;
        // Cuts run from just past the 8-byte TIFF header to one byte short of the whole file.
        for (size_t cut : {size_t(8), size_t(20), file.size() / 2, file.size() - 12, file.size() - 1}) {
            std::vector<uint8_t> part(file.begin(), file.begin() + static_cast<long>(cut));
            DecodedImage image;
            error.clear();
            // A decode that still succeeds on a cut file must match the intact pixels exactly.
            if (DecodeTiffImage(part.data(), part.size(), image, error)) {
                EXPECT_EQ(image.pixels, intact.pixels) << cut;
                continue;
            }
            // Otherwise the message must start with "TIFF: ", since rfind at position 0 only tests
            // the prefix, and no pixels may be left behind.
            EXPECT_EQ(error.rfind("TIFF: ", 0), 0u) << cut << ": " << error;
            EXPECT_TRUE(image.pixels.empty());
        }
    }
}

// Damaged files of every decoded kind fail cleanly: cut short, overwritten with noise, or announcing
// an enormous image in a few bytes.
TEST(TextureFile, DamagedImagesFailWithoutCrashing) {
    ScratchFolder folder;
    PngSpec pngSpec;
    pngSpec.width = 32;
    pngSpec.height = 32;
    for (int i = 0; i < 32 * 32 * 3; ++i) pngSpec.samples.push_back(static_cast<uint16_t>(i * 7 % 251));
    std::vector<uint8_t> colour(32 * 32 * 3);
    for (size_t i = 0; i < colour.size(); ++i) colour[i] = static_cast<uint8_t>(i * 13 % 256);
    // Each format holds 32x32 colour content and serves as the full-size original for cutting and
    // noise.
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> originals = {
        {"png", EncodePng(pngSpec)},
        {"jpg", EncodeJpeg(32, 32, 3, colour)},
        {"tif", EncodeTiff(32, 32, 3, 8, colour)},
    };
    // A fixed seed, so every run sees the same noise.
    std::mt19937 random(1234);
    for (const auto& [extension, bytes] : originals) {
        SCOPED_TRACE(extension);
        const std::string path = folder.File("damaged." + extension);
        // Cuts range from an empty file to two bytes short of the whole, and each must fail with a
        // message.
        for (size_t cut : {size_t(0), size_t(4), bytes.size() / 3, bytes.size() / 2, bytes.size() - 2}) {
            WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            LoadError(path);
        }
        // Noise after an intact header: may decode to garbage pixels, must never crash.
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> noisy = bytes;
            // The first 24 bytes are left alone so the signature and early header survive and the
            // decoder reaches the damaged data. About one byte in 16 is replaced, and the load
            // result is ignored.
            for (size_t i = 24; i < noisy.size(); ++i)
                if (random() % 16 == 0) noisy[i] = static_cast<uint8_t>(random());
            WriteBytes(path, noisy);
            TextureImage texture;
            std::string error;
            LoadTextureImage(path, texture, error);
        }
        // 600 bytes of pure noise under the format's extension must be refused.
        std::vector<uint8_t> noise(600);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        WriteBytes(path, noise);
        LoadError(path);
    }
}

// libtiff records a bad code word in a damaged Group 4 strip but its read still reports success.
TEST(TextureFile, TiffDecodingErrorsRefuseTheImage) {
    const uint32_t width = 64, height = 64;
    std::vector<uint8_t> bits(width / 8 * height);
    // 37 leaves 2 modulo 7, so exactly the bytes whose index is a multiple of 7 are 0xF0 and the
    // rest are 0x0F.
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = i * 37 % 7 == 0 ? 0xF0 : 0x0F;
    std::vector<uint8_t> fax = EncodeTiff(width, height, 1, 1, bits, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(DecodeTiffImage(fax.data(), fax.size(), image, error)) << error;
    // One-bit min-is-white fax data decodes to Rgba8.
    EXPECT_EQ(image.layout, DecodedPixelLayout::Rgba8);

    // The strip starts right after the 8-byte file header.
    for (size_t i = 20; i < 40; ++i) fax[i] = 0x55;
    // Twenty bytes of 0x55 inside the strip make libtiff hit a bad code word. The decoder must
    // turn that into a failure, with libtiff's text in the message and no pixels kept.
    EXPECT_FALSE(DecodeTiffImage(fax.data(), fax.size(), image, error));
    EXPECT_NE(error.find("Bad code word"), std::string::npos) << error;
    EXPECT_TRUE(image.pixels.empty());
}

// Bytes "VmHWM" (peak resident memory) rose by in a child process running work.
uint64_t PeakMemoryGrowth(const std::function<void()>& work) {
    // Room enough for the gigabyte that a regression would allocate, so that it shows in the peak.
    ChildLimits limits;
    limits.memoryBytes = uint64_t(2) << 30;
    // Returns a /proc/self/status field in bytes: the kB figure after the field name times 1024,
    // or 0 when the field is absent.
    auto status = [](const char* field) {
        std::ifstream file("/proc/self/status");
        std::string line;
        while (std::getline(file, line))
            if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
        return 0ull;
    };
    // A child process has its own peak, so the figure covers only this work and not earlier tests.
    ChildOutcome outcome = RunInChildProcess(
        [&] {
            std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
            // Growth is the peak after the work minus the resident size before it, both read
            // inside the child.
            const uint64_t before = status("VmRSS:");
            work();
            return std::to_string(status("VmHWM:") - before);
        },
        limits);
    EXPECT_TRUE(outcome.completed) << outcome.failure;
    // When the child does not complete, ~0 makes any upper-bound check fail.
    return outcome.completed ? std::stoull(outcome.answer) : ~0ull;
}

// A 57-byte PNG whose text chunk declares a gigabyte: libpng allocates the declared length when only
// its warning-level size limit stands in the way.
TEST(TextureFile, LyingPngChunkLengthIsRefusedWithoutAllocating) {
    PngSpec spec;
    spec.samples = {1, 2, 3};
    const std::vector<uint8_t> valid = EncodePng(spec);
    // The first 33 bytes are the 8-byte signature plus IHDR: 4 bytes of length, 4 of type, 13 of
    // data and 4 of CRC.
    std::vector<uint8_t> lying(valid.begin(), valid.begin() + 33);  // signature and IHDR
    // A big-endian length of 0x40000000 = 1073741824 bytes, the gigabyte the error message must
    // quote.
    const uint8_t header[8] = {0x40, 0, 0, 0, 't', 'E', 'X', 't'};
    lying.insert(lying.end(), header, header + 8);
    const char text[] = "Title\0hello, world";
    // Only 16 bytes of text follow, so the file ends far short of the declared length: 33 + 8 + 16
    // = 57.
    lying.insert(lying.end(), text, text + 16);
    ASSERT_EQ(lying.size(), 57u);

    std::string error;
    const uint64_t peak = PeakMemoryGrowth([&] {
        DecodedImage image;
        DecodePngImage(lying.data(), lying.size(), image, error);
    });
    // Growth must stay under 4 MiB, far below the declared gigabyte.
    EXPECT_LT(peak, uint64_t(4) << 20);
    DecodedImage image;
    EXPECT_FALSE(DecodePngImage(lying.data(), lying.size(), image, error));
    EXPECT_NE(error.find("chunk tEXt declares 1073741824 bytes"), std::string::npos) << error;

    // Every chunk is checked, not only the first after the header; a file cut inside a chunk too.
    std::vector<uint8_t> late = valid;
    // IEND is the last 12 bytes (length, type and CRC), so inserting there puts the lying chunk
    // after the image data.
    late.insert(late.end() - 12, lying.begin() + 33, lying.end());
    EXPECT_FALSE(DecodePngImage(late.data(), late.size(), image, error));
    EXPECT_NE(error.find("tEXt declares"), std::string::npos) << error;
    // Three bytes short cuts into the final chunk's CRC.
    EXPECT_FALSE(DecodePngImage(valid.data(), valid.size() - 3, image, error));

    // Text chunks that are honest about their size are skipped and the image loads.
    std::vector<uint8_t> honest = valid;
    const uint8_t chunk[] = {0, 0, 0, 3, 't', 'E', 'X', 't', 'a', 0, 'b', 0, 0, 0, 0};
    // A three-byte text chunk placed right after IHDR.
    honest.insert(honest.begin() + 33, chunk, chunk + sizeof chunk);
    EXPECT_TRUE(DecodePngImage(honest.data(), honest.size(), image, error)) << error;
}

// A load holds the decoded image and its mip chain once: the chain grows in place.
TEST(TextureFile, LoadPeakMemoryIsTheImageAndItsMipChain) {
    ScratchFolder folder;
    const uint32_t edge = 2048;
    std::vector<uint8_t> gray(edge * edge);
    for (size_t i = 0; i < gray.size(); ++i) gray[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    WriteBytes(folder.File("big.tif"), EncodeTiff(edge, edge, 1, 8, gray));
    // 2048 × 2048 one-byte texels make 4 MiB.
    const uint64_t file = gray.size();
    // A full mip chain adds about a third: 4194304 × 4 / 3 = 5592405 bytes.
    const uint64_t chain = file * 4 / 3;
    // The allowance checked below, 3 << 19, is 1.5 MiB above the file plus the chain.
    const uint64_t peak = PeakMemoryGrowth([&] {
        TextureImage texture;
        std::string error;
        LoadTextureImage(folder.File("big.tif"), texture, error);
    });
    // The file and the chain, plus what the allocator and libtiff keep; copying the image into a
    // separate chain would add another 4 MiB.
    EXPECT_LT(peak, file + chain + (uint64_t(3) << 19)) << peak;
}

TEST(TextureFile, HugeAnnouncedSizeIsRefusedBeforeDecoding) {
    // A valid 1x1 PNG whose header is patched to 16000x16000 (header CRC fixed up).
    PngSpec spec;
    spec.samples = {1, 2, 3};
    std::vector<uint8_t> png = EncodePng(spec);
    // Width and height as big-endian 16000 (0x3E80) each, written over IHDR's data at offset 16,
    // which is 8 bytes of signature, 4 of length and 4 of type.
    const uint8_t size[8] = {0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80};
    std::memcpy(png.data() + 16, size, 8);
    // The CRC covers IHDR's type and 13 data bytes, offsets 12 to 28, and is stored big-endian at
    // offsets 29 to 32.
    uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(DecodePngImage(png.data(), png.size(), image, error));
    // A file of a few dozen bytes cannot hold 16000 × 16000 pixels, so it is refused and no pixels
    // are left.
    EXPECT_NE(error.find("more than a file"), std::string::npos) << error;
    EXPECT_TRUE(image.pixels.empty());

    // The width becomes 0x7F3E80 = 8339072.
    png[18] = 0x7F;  // beyond the largest edge
    crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(DecodePngImage(png.data(), png.size(), image, error));
}
