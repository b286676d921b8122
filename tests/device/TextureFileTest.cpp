#include <gtest/gtest.h>

#include <zlib.h>
#include <cstring>
#include <random>

#include "AssetTestFiles.h"
#include "device/TextureFile.h"
#include "platform/ImageDecoders.h"

namespace {

TextureImage LoadOk(const std::string& path) {
    TextureImage texture;
    std::string error;
    EXPECT_TRUE(LoadTextureImage(path, texture, error)) << error;
    return texture;
}

std::string LoadError(const std::string& path) {
    TextureImage texture;
    std::string error;
    EXPECT_FALSE(LoadTextureImage(path, texture, error));
    EXPECT_FALSE(error.empty());
    return error;
}

}  // namespace

TEST(TextureFile, ExtensionIsTheExactTextAfterTheLastDot) {
    EXPECT_EQ(TextureFileKindOf("wall.jpg"), TextureFileKind::Jpeg);
    EXPECT_EQ(TextureFileKindOf("wall.png"), TextureFileKind::Png);
    EXPECT_EQ(TextureFileKindOf("wall.tif"), TextureFileKind::Tiff);
    EXPECT_EQ(TextureFileKindOf("OutputCube.dds"), TextureFileKind::Dds);
    EXPECT_EQ(TextureFileKindOf("wall.v2.final.png"), TextureFileKind::Png);
    EXPECT_EQ(TextureFileKindOf("wall.png.bak"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall.PNG"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall.Jpg"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall.jpeg"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall.tiff"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("wall"), TextureFileKind::Unsupported);
    EXPECT_EQ(TextureFileKindOf("../textures/wall"), TextureFileKind::Unsupported);
}

TEST(TextureFile, PathIsRelativeToTheTextureFolderUnlessLiteral) {
    EXPECT_EQ(TextureFilePath("stone.png", false), "data//textures//stone.png");
    EXPECT_EQ(TextureFilePath("stone.png", true), "stone.png");
    EXPECT_EQ(TextureFilePath("data//textures//stone.png", true), "data//textures//stone.png");
}

TEST(TextureFile, UpperCaseExtensionFailsWithoutOpeningTheFile) {
    ScratchFolder folder;
    PngSpec spec;
    spec.samples = {1, 2, 3};
    WriteBytes(folder.File("a.PNG"), EncodePng(spec));
    EXPECT_NE(LoadError(folder.File("a.PNG")).find("extension"), std::string::npos);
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
    ASSERT_EQ(texture.pixels.size(), 3u * 2 * 4 + 4);
    const uint8_t expectedFirstRow[] = {10, 20, 30, 255, 40, 50, 60, 255, 70, 80, 90, 255};
    EXPECT_EQ(std::memcmp(texture.pixels.data(), expectedFirstRow, sizeof expectedFirstRow), 0);
    EXPECT_EQ(texture.pixels[12 + 8], 160);  // second row, third pixel, red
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
        std::memcpy(values, texture.pixels.data(), 4);
        EXPECT_EQ(values[0], 0x1234);
        EXPECT_EQ(values[1], 0xFEDC);
    }
    {
        PngSpec palette;  // palette entry 1 transparent
        palette.width = 2;
        palette.colorType = 3;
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
        const uint8_t expected[] = {50, 100, 200, 128};
        EXPECT_EQ(std::memcmp(texture.pixels.data(), expected, 4), 0);
    }
    {
        PngSpec deep;  // 16-bit colour has no texture format
        deep.bitDepth = 16;
        deep.samples = {1, 2, 3};
        WriteBytes(folder.File("d.png"), EncodePng(deep));
        EXPECT_NE(LoadError(folder.File("d.png")).find("16-bit"), std::string::npos);
    }
}

TEST(TextureFile, JpegGrayAndColour) {
    ScratchFolder folder;
    std::vector<uint8_t> gray(16 * 8, 77);
    WriteBytes(folder.File("g.jpg"), EncodeJpeg(16, 8, 1, gray));
    TextureImage grayTexture = LoadOk(folder.File("g.jpg"));
    EXPECT_EQ(grayTexture.formatCode, 0x10201u);
    EXPECT_EQ(grayTexture.mipCount, 5u);
    EXPECT_NEAR(grayTexture.pixels[5], 77, 2);
    EXPECT_NEAR(grayTexture.Subresource(0, 4)[0], 77, 2);

    std::vector<uint8_t> colour;
    for (int i = 0; i < 8 * 8; ++i) colour.insert(colour.end(), {200, 40, 40});
    WriteBytes(folder.File("c.jpg"), EncodeJpeg(8, 8, 3, colour));
    TextureImage colourTexture = LoadOk(folder.File("c.jpg"));
    EXPECT_EQ(colourTexture.formatCode, 0x10204u);
    EXPECT_NEAR(colourTexture.pixels[0], 200, 4);
    EXPECT_NEAR(colourTexture.pixels[1], 40, 4);
    EXPECT_EQ(colourTexture.pixels[3], 255);
}

TEST(TextureFile, TiffLayouts) {
    ScratchFolder folder;
    WriteBytes(folder.File("rgba.tif"), EncodeTiff(2, 1, 4, 8, {1, 2, 3, 4, 5, 6, 7, 8}));
    TextureImage rgba = LoadOk(folder.File("rgba.tif"));
    EXPECT_EQ(rgba.formatCode, 0x10204u);
    const uint8_t expected[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(rgba.pixels.data(), expected, 8), 0);

    std::vector<uint8_t> raw16(4);
    const uint16_t values[2] = {0x0102, 0xF0E0};
    std::memcpy(raw16.data(), values, 4);
    WriteBytes(folder.File("g16.tif"), EncodeTiff(2, 1, 1, 16, raw16));
    TextureImage gray = LoadOk(folder.File("g16.tif"));
    EXPECT_EQ(gray.formatCode, 0x10301u);
    EXPECT_EQ(std::memcmp(gray.pixels.data(), values, 4), 0);

    WriteBytes(folder.File("white.tif"), EncodeTiff(2, 1, 1, 8, {0, 200}, 1, 0 /* min-is-white */));
    TextureImage white = LoadOk(folder.File("white.tif"));
    EXPECT_EQ(white.formatCode, 0x10201u);
    EXPECT_EQ(white.pixels[0], 255);
    EXPECT_EQ(white.pixels[1], 55);

    std::vector<uint8_t> floats(4 * 3 * 2, 0);
    WriteBytes(folder.File("f.tif"), EncodeTiff(2, 1, 3, 32, floats, 3));
    LoadError(folder.File("f.tif"));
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
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> originals = {
        {"png", EncodePng(pngSpec)},
        {"jpg", EncodeJpeg(32, 32, 3, colour)},
        {"tif", EncodeTiff(32, 32, 3, 8, colour)},
    };
    std::mt19937 random(1234);
    for (const auto& [extension, bytes] : originals) {
        SCOPED_TRACE(extension);
        const std::string path = folder.File("damaged." + extension);
        for (size_t cut : {size_t(0), size_t(4), bytes.size() / 3, bytes.size() / 2, bytes.size() - 2}) {
            WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
            LoadError(path);
        }
        // Noise after an intact header: may decode to garbage pixels, must never crash.
        for (int round = 0; round < 40; ++round) {
            std::vector<uint8_t> noisy = bytes;
            for (size_t i = 24; i < noisy.size(); ++i)
                if (random() % 16 == 0) noisy[i] = static_cast<uint8_t>(random());
            WriteBytes(path, noisy);
            TextureImage texture;
            std::string error;
            LoadTextureImage(path, texture, error);
        }
        std::vector<uint8_t> noise(600);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
        WriteBytes(path, noise);
        LoadError(path);
    }
}

TEST(TextureFile, HugeAnnouncedSizeIsRefusedBeforeDecoding) {
    // A valid 1x1 PNG whose header is patched to 16000x16000 (header CRC fixed up).
    PngSpec spec;
    spec.samples = {1, 2, 3};
    std::vector<uint8_t> png = EncodePng(spec);
    const uint8_t size[8] = {0, 0, 0x3E, 0x80, 0, 0, 0x3E, 0x80};
    std::memcpy(png.data() + 16, size, 8);
    uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(DecodePngImage(png.data(), png.size(), image, error));
    EXPECT_NE(error.find("more than a file"), std::string::npos) << error;
    EXPECT_TRUE(image.pixels.empty());

    png[18] = 0x7F;  // beyond the largest edge
    crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(DecodePngImage(png.data(), png.size(), image, error));
}
