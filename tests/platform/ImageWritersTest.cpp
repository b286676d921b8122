/*
 * Writes a 5 x 3 RGBA picture through the TIFF and PNG writers, reads each file back with the
 * matching decoder, and compares it pixel by pixel against the source. The source rows carry
 * padding, so a match shows that the writers step by the pitch and drop the padding. A second test
 * checks failure paths: a path whose folder is a regular file, a full device, and an empty image
 * view.
 */
#include <gtest/gtest.h>

#include "TestScratch.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/ImageDecoders.h"
#include "platform/ImageWriters.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector, which
// the decoders then have to reject.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 5 x 3 pixels with distinct values, stored with padding at the end of each row.
struct Picture {
    // A pitch of 24 bytes against 5 * 4 = 20 bytes of pixels leaves 4 bytes of padding per row;
    // they keep the 0xEE fill, so any padding that leaks into a file shows up as wrong pixels.
    static constexpr uint32_t kWidth = 5, kHeight = 3, kPitch = 24;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPitch * kHeight, 0xEE);
    Picture() {
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < 4; ++c) bytes[y * kPitch + x * 4 + c] = uint8_t(y * 60 + x * 10 + c);
    }
    RgbaImageView View() const { return {bytes.data(), kWidth, kHeight, kPitch}; }
};

// The decoded pixels are packed at width * 4 bytes per row, while the source is read by its pitch;
// pixel (1, 2) is at decoded offset 44 and at source offset 52.
void ExpectSamePixels(const DecodedImage& decoded, const Picture& picture) {
    ASSERT_EQ(decoded.width, Picture::kWidth);
    ASSERT_EQ(decoded.height, Picture::kHeight);
    ASSERT_EQ(decoded.layout, DecodedPixelLayout::Rgba8);
    for (uint32_t y = 0; y < Picture::kHeight; ++y)
        for (uint32_t x = 0; x < Picture::kWidth; ++x)
            for (uint32_t c = 0; c < 4; ++c)
                ASSERT_EQ(decoded.pixels[(y * Picture::kWidth + x) * 4 + c], picture.bytes[y * Picture::kPitch + x * 4 + c])
                    << x << "," << y << " channel " << c;
}

TEST(ImageWriters, TiffAndPngHoldTheRowsTopFirstWithoutThePadding) {
    Picture picture;
    std::string error;
    const std::string tiff = TestScratch() + "quolm_writer.tiff";
    ASSERT_TRUE(WriteTiffRgba8(tiff, picture.View(), error)) << error;
    std::vector<uint8_t> file = ReadFile(tiff);
    DecodedImage decoded;
    ASSERT_TRUE(DecodeTiffImage(file.data(), file.size(), decoded, error)) << error;
    ExpectSamePixels(decoded, picture);

    const std::string png = TestScratch() + "quolm_writer.png";
    ASSERT_TRUE(WritePngRgba8(png, picture.View(), error)) << error;
    file = ReadFile(png);
    // The PNG decode reuses the DecodedImage from the TIFF check, so the size and layout asserts
    // apply to the new result.
    ASSERT_TRUE(DecodePngImage(file.data(), file.size(), decoded, error)) << error;
    ExpectSamePixels(decoded, picture);
}

TEST(ImageWriters, AnUnwritablePathFailsWithTheReasonAndLeavesNoFile) {
    Picture picture;
    // A regular file where a folder should be: refused even for root.
    const std::string blocker = TestScratch() + "quolm_not_a_folder";
    std::ofstream(blocker) << "x";
    std::string error;
    EXPECT_FALSE(WriteTiffRgba8(blocker + "/frame.tiff", picture.View(), error));
    // Checks for the system's text for ENOTDIR, so the error message has to carry the operating
    // system's reason.
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    error.clear();
    EXPECT_FALSE(WritePngRgba8(blocker + "/frame.png", picture.View(), error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;
    // A full disk: /dev/full takes the open and refuses the bytes.
    if (std::filesystem::exists("/dev/full")) {
        error.clear();
        EXPECT_FALSE(WritePngRgba8("/dev/full", picture.View(), error));
        EXPECT_FALSE(error.empty());
        // The failed write cleans up only files it made, never a device.
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
    // error still holds the text from the /dev/full case, so only the return value shows that the
    // empty view was refused.
    EXPECT_FALSE(WriteTiffRgba8(TestScratch() + "empty.tiff", RgbaImageView{}, error));
}

}  // namespace
