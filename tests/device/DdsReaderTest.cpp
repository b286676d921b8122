/*
 * Exercises ReadDdsTexture on headers built by EncodeDds. Legacy and extended formats must map to
 * format codes, opaque formats gain alpha, and cube maps yield six faces with their mip chains.
 * Unsupported shapes and short or inconsistent files must be refused with specific messages. Read
 * adapts a byte vector to the reader, and Rejection asserts failure with no pixels left behind,
 * then returns the message for substring checks. Pixel sizes follow the block sizes used: 8 bytes
 * per 4x4 block for DXT1 and BC1, and 16 for DXT3, DXT5, BC2 and BC3.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "AssetTestFiles.h"
#include "device/assets/DdsReader.h"

namespace {

constexpr uint32_t kCubeAllFaces = 0x200 | 0xFC00;

// Values wrap modulo 256, so offsets can be recognized in the output; byte 40 of Sequence(48) is
// 40.
std::vector<uint8_t> Sequence(size_t count, uint8_t start = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(start + i);
    return bytes;
}

bool Read(const std::vector<uint8_t>& file, TextureImage& texture, std::string& error) {
    return ReadDdsTexture(file.data(), file.size(), texture, error);
}

std::string Rejection(const std::vector<uint8_t>& file) {
    TextureImage texture;
    std::string error;
    EXPECT_FALSE(Read(file, texture, error));
    EXPECT_TRUE(texture.pixels.empty());
    return error;
}

}  // namespace

TEST(DdsReader, LegacyDxt1WithMipChainKeepsWholeBlocks) {
    DdsSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.mipCount = 4;  // 8, 4, 2, 1: 2x2 blocks, then one block each
    spec.fourCC = MakeFourCC('D', 'X', 'T', '1');
    // 32 bytes for the 8x8 level and 8 for each smaller one.
    const std::vector<uint8_t> data = Sequence(32 + 8 + 8 + 8);
    TextureImage texture;
    std::string error;
    ASSERT_TRUE(Read(EncodeDds(spec, data), texture, error)) << error;
    EXPECT_EQ(texture.formatCode, 0x11103u);
    EXPECT_EQ(texture.mipCount, 4u);
    EXPECT_EQ(texture.arraySize, 1u);
    EXPECT_EQ(texture.pixels, data);
    // Mip 1 starts after the 32-byte top level, and mip 3 after 32 + 8 + 8 = 48.
    EXPECT_EQ(texture.SubresourceOffset(0, 1), 32u);
    EXPECT_EQ(texture.SubresourceOffset(0, 3), 48u);
    EXPECT_EQ(MipLevelBytes(texture.formatCode, 8, 8, 2), 8u);  // a 2x2 level still fills one block
}

TEST(DdsReader, FormatMapping) {
    struct Case {
        const char* name;
        DdsSpec spec;
        uint32_t code;
        size_t bytes;
    };
    auto legacy = [](uint32_t fourCC) {
        DdsSpec spec;
        spec.fourCC = fourCC;
        return spec;
    };
    auto dx10 = [](uint32_t format) {
        DdsSpec spec;
        spec.extended = true;
        spec.dxgiFormat = format;
        return spec;
    };
    DdsSpec bgra;
    bgra.pixelFlags = 0x41;
    bgra.rgbBits = 32;
    bgra.rMask = 0xFF0000;
    bgra.gMask = 0xFF00;
    bgra.bMask = 0xFF;
    bgra.aMask = 0xFF000000;
    // Every case keeps the default 4x4 size, so bytes is one level. That is one block for
    // compressed formats, or 16 texels times 4, 8 or 16 bytes otherwise, such as 16 * 16 = 256 for
    // the 32-bit float cases.
    const Case cases[] = {
        {"DXT3", legacy(MakeFourCC('D', 'X', 'T', '3')), 0x11204, 16},
        {"DXT5", legacy(MakeFourCC('D', 'X', 'T', '5')), 0x11304, 16},
        {"A32B32G32R32F", legacy(116), 0x50404, 256},
        {"A8R8G8B8", bgra, 0x10207, 64},
        {"RGBA32F", dx10(2), 0x50404, 256},
        {"BC1 sRGB", dx10(72), 0x71103, 8},
        {"BC2 sRGB", dx10(75), 0x71204, 16},
        {"BC3", dx10(77), 0x11304, 16},
        {"BC3 sRGB", dx10(78), 0x71304, 16},
        {"BGRA8", dx10(87), 0x10207, 64},
        {"RGBA16F", dx10(10), 0x50304, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureImage texture;
        std::string error;
        ASSERT_TRUE(Read(EncodeDds(c.spec, Sequence(c.bytes)), texture, error)) << error;
        EXPECT_EQ(texture.formatCode, c.code);
        EXPECT_EQ(texture.pixels.size(), c.bytes);
    }
    EXPECT_NE(Rejection(EncodeDds(dx10(80), Sequence(8))).find("no matching texture format"), std::string::npos);  // BC4
    // For this code only a non-empty message is required.
    EXPECT_FALSE(Rejection(EncodeDds(legacy(MakeFourCC('A', 'T', 'I', '2')), Sequence(16))).empty());
}

TEST(DdsReader, OpaqueFormatsGainAlphaLosslessly) {
    DdsSpec bgrx;
    bgrx.width = 2;
    bgrx.height = 1;
    bgrx.pixelFlags = 0x40;
    bgrx.rgbBits = 32;
    bgrx.rMask = 0xFF0000;
    bgrx.gMask = 0xFF00;
    bgrx.bMask = 0xFF;
    TextureImage texture;
    std::string error;
    // Two pixels of four bytes with no alpha mask; the fourth bytes, 0 and 9, both come out as
    // 255.
    ASSERT_TRUE(Read(EncodeDds(bgrx, {1, 2, 3, 0, 4, 5, 6, 9}), texture, error)) << error;
    EXPECT_EQ(texture.formatCode, 0x10207u);
    EXPECT_EQ(texture.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    DdsSpec bgr = bgrx;
    bgr.rgbBits = 24;
    // The 24-bit form of the same layout has three bytes per pixel, widened to four.
    ASSERT_TRUE(Read(EncodeDds(bgr, {1, 2, 3, 4, 5, 6}), texture, error)) << error;
    EXPECT_EQ(texture.pixels, (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));

    DdsSpec rgbaSrgb;
    rgbaSrgb.width = 1;
    rgbaSrgb.height = 1;
    rgbaSrgb.extended = true;
    rgbaSrgb.dxgiFormat = 29;
    ASSERT_TRUE(Read(EncodeDds(rgbaSrgb, {10, 20, 30, 40}), texture, error)) << error;
    EXPECT_EQ(texture.formatCode, 0x70207u);
    // The first and third bytes trade places, and the fourth is kept.
    EXPECT_EQ(texture.pixels, (std::vector<uint8_t>{30, 20, 10, 40}));
}

TEST(DdsReader, CubeMapsHaveSixFacesEachWithItsMips) {
    // RGBA32F cube, 4x4 with three mips: 16 + 4 + 1 texels of 16 bytes per face.
    DdsSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.mipCount = 3;
    spec.extended = true;
    spec.dxgiFormat = 2;
    spec.miscFlag = 0x4;
    // 21 texels of 16 bytes make 336 bytes per face, with the faces stored one after another.
    const size_t faceBytes = (16 + 4 + 1) * 16;
    std::vector<uint8_t> data;
    for (int face = 0; face < 6; ++face) {
        // Every float of a face holds the face number, so reading the top level checks face order.
        std::vector<float> texels((16 + 4 + 1) * 4, static_cast<float>(face));
        texels[16 * 4] = 100.0f + face;  // first texel of mip 1
        const auto* bytes = reinterpret_cast<const uint8_t*>(texels.data());
        data.insert(data.end(), bytes, bytes + faceBytes);
    }
    TextureImage texture;
    std::string error;
    ASSERT_TRUE(Read(EncodeDds(spec, data), texture, error)) << error;
    EXPECT_EQ(texture.arraySize, 6u);
    EXPECT_EQ(texture.mipCount, 3u);
    ASSERT_EQ(texture.pixels.size(), 6 * faceBytes);
    for (uint32_t face = 0; face < 6; ++face) {
        float top, mip1;
        std::memcpy(&top, texture.Subresource(face, 0), 4);
        std::memcpy(&mip1, texture.Subresource(face, 1), 4);
        EXPECT_EQ(top, static_cast<float>(face));
        EXPECT_EQ(mip1, 100.0f + face);
    }

    DdsSpec legacyCube;
    legacyCube.fourCC = MakeFourCC('D', 'X', 'T', '1');
    legacyCube.caps2 = kCubeAllFaces;
    // Six 4x4 DXT1 faces of 8 bytes each; face 5 starts at byte 40, which Sequence set to 40.
    ASSERT_TRUE(Read(EncodeDds(legacyCube, Sequence(6 * 8)), texture, error)) << error;
    EXPECT_EQ(texture.arraySize, 6u);
    EXPECT_EQ(texture.Subresource(5, 0)[0], 40);

    legacyCube.caps2 = 0x200 | 0x400;  // one face only
    EXPECT_NE(Rejection(EncodeDds(legacyCube, Sequence(8))).find("six faces"), std::string::npos);
}

// Writers often leave the extended header's array size (and sometimes its dimension) zero.
TEST(DdsReader, ZeroArraySizeAndUnknownDimensionMeanOneTexture) {
    DdsSpec spec;
    spec.extended = true;
    spec.dxgiFormat = 71;  // BC1: one 8-byte block for 4x4
    spec.arraySize = 0;
    TextureImage texture;
    std::string error;
    ASSERT_TRUE(Read(EncodeDds(spec, Sequence(8)), texture, error)) << error;
    EXPECT_EQ(texture.arraySize, 1u);
    EXPECT_EQ(texture.formatCode, FormatCode::BC1);
    spec.dimension = 0;
    ASSERT_TRUE(Read(EncodeDds(spec, Sequence(8)), texture, error)) << error;
    EXPECT_EQ(texture.arraySize, 1u);
    spec.miscFlag = 0x4;  // a cube map written the same way
    // The data grows to six blocks to match the six faces.
    ASSERT_TRUE(Read(EncodeDds(spec, Sequence(6 * 8)), texture, error)) << error;
    EXPECT_EQ(texture.arraySize, 6u);
}

TEST(DdsReader, UnsupportedShapesAreRejected) {
    DdsSpec volume;
    volume.fourCC = MakeFourCC('D', 'X', 'T', '1');
    volume.depth = 4;
    volume.caps2 = 0x200000;
    // The data matches four 8-byte slices, and the message checked names the volume.
    EXPECT_NE(Rejection(EncodeDds(volume, Sequence(32))).find("volume"), std::string::npos);

    DdsSpec array;
    array.extended = true;
    array.dxgiFormat = 71;
    array.arraySize = 2;
    EXPECT_NE(Rejection(EncodeDds(array, Sequence(32))).find("arrays are not supported (array size 2)"),
              std::string::npos);

    DdsSpec volume10 = array;
    volume10.arraySize = 1;
    volume10.dimension = 4;
    EXPECT_NE(Rejection(EncodeDds(volume10, Sequence(16))).find("volume"), std::string::npos);
    volume10.dimension = 7;
    EXPECT_NE(Rejection(EncodeDds(volume10, Sequence(16))).find("unknown resource dimension 7"), std::string::npos);

    DdsSpec flatCube = array;
    flatCube.arraySize = 1;
    flatCube.miscFlag = 0x4;
    flatCube.width = 8;
    // 8x4 in BC1 is two blocks, 16 bytes per face, so the message checked concerns the non-square
    // shape.
    EXPECT_NE(Rejection(EncodeDds(flatCube, Sequence(6 * 16))).find("square"), std::string::npos);
}

TEST(DdsReader, EverySizeIsCheckedAgainstTheFile) {
    DdsSpec spec;
    spec.width = 8;
    spec.height = 8;
    spec.mipCount = 4;
    spec.fourCC = MakeFourCC('D', 'X', 'T', '5');
    // 64 bytes for 8x8 in 16-byte blocks, then one block each for 4x4, 2x2 and 1x1.
    const std::vector<uint8_t> whole = EncodeDds(spec, Sequence(64 + 16 + 16 + 16));
    TextureImage texture;
    std::string error;
    ASSERT_TRUE(Read(whole, texture, error));
    const std::vector<uint8_t> shortByOne(whole.begin(), whole.end() - 1);
    EXPECT_NE(Rejection(shortByOne).find("pixel data"), std::string::npos);
    // Cuts fall inside the magic, inside the header and just into the pixel data. Each must fail
    // with no pixels, whatever the message.
    for (size_t cut : {0, 3, 60, 127, 140}) Rejection(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));

    DdsSpec tooManyMips = spec;
    tooManyMips.mipCount = 5;
    // An 8x8 texture has only four levels (8, 4, 2, 1), so five must be rejected.
    EXPECT_NE(Rejection(EncodeDds(tooManyMips, Sequence(200))).find("mip"), std::string::npos);

    DdsSpec huge = spec;  // 16384 x 16384 RGBA32F announced in a file of a few bytes
    huge.width = huge.height = 16384;
    huge.mipCount = 1;
    huge.fourCC = 116;
    // 16384 * 16384 texels of 16 bytes announce 4 GiB against 64 bytes of data.
    EXPECT_NE(Rejection(EncodeDds(huge, Sequence(64))).find("pixel data"), std::string::npos);
    huge.width = 70000;
    // A width of 70000 is expected to fail as out of range rather than as a size mismatch.
    EXPECT_NE(Rejection(EncodeDds(huge, Sequence(64))).find("out of range"), std::string::npos);

    DdsSpec extendedCut;
    extendedCut.extended = true;
    extendedCut.dxgiFormat = 71;
    std::vector<uint8_t> header = EncodeDds(extendedCut, {});
    // The extended header runs to byte 148, so 140 keeps only part of it.
    header.resize(140);
    EXPECT_NE(Rejection(header).find("extended header"), std::string::npos);
}

TEST(DdsReader, RandomBytesNeverCrash) {
    // A fixed seed makes any failure repeat from run to run.
    std::mt19937 random(99);
    DdsSpec spec;
    spec.width = 16;
    spec.height = 16;
    spec.mipCount = 5;
    spec.extended = true;
    spec.dxgiFormat = 77;
    // 256 bytes for 16x16, 64 for 8x8, and 16 each for 4x4, 2x2 and 1x1.
    const std::vector<uint8_t> valid = EncodeDds(spec, Sequence(256 + 64 + 16 + 16 + 16));
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> bytes = valid;
        const int flips = 1 + static_cast<int>(random() % 6);
        // Overwrites up to six bytes within the first 160, which span the 148-byte header with its
        // extension and the start of the pixels. The file is then truncated to any length from 0
        // to its full size.
        for (int i = 0; i < flips; ++i) bytes[random() % 160] = static_cast<uint8_t>(random());
        bytes.resize(random() % (bytes.size() + 1));
        TextureImage texture;
        std::string error;
        if (Read(bytes, texture, error)) {
            // Any accepted file must hold exactly one slice per array entry, and any refusal must
            // give a reason.
            EXPECT_EQ(texture.pixels.size(), texture.SliceBytes() * texture.arraySize);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}
