#include "ImageFixture.h"

#include <fstream>

#include "TestScratch.h"
#include "image/DepthRecording.h"
#include "image/DepthRecordingOperators.h"

namespace {

void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = TestScratch() + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

}  // namespace

TEST(DepthRecordingParser, SyntheticRecordingsHaveEveryFrame) {
    const std::vector<uint8_t> bytes = MakeSyntheticDepthRecording(4);
    DepthRecording recording;
    std::string error;
    ASSERT_TRUE(recording.LoadMarked(bytes, error)) << error;
    ASSERT_EQ(recording.FrameCount(), 4u);
    std::vector<uint16_t> frame0(DepthRecording::kSamples), frame3(DepthRecording::kSamples);
    ASSERT_TRUE(recording.CopyDepthFrame(0, frame0.data()));
    ASSERT_TRUE(recording.CopyDepthFrame(3, frame3.data()));
    // The marker occupies the first two samples; the wall is at 4 m; the sphere moves left to right.
    EXPECT_EQ(frame0[0], 0x0280);
    EXPECT_EQ(frame0[1], 0x01E0);
    EXPECT_EQ(frame0[10], 4000);
    const size_t left = 240 * 640 + 57, right = 240 * 640 + 583;  // x = 320 -/+ 263 (1 m at 2 m)
    EXPECT_LT(frame0[left], 2000);
    EXPECT_EQ(frame0[right], 4000);
    EXPECT_LT(frame3[right], 2000);
    EXPECT_EQ(frame3[left], 4000);
    EXPECT_FALSE(recording.CopyDepthFrame(4, frame0.data()));

    DepthRecording raw;
    ASSERT_TRUE(raw.LoadRaw(MakeSyntheticRawRecording(2), error)) << error;
    EXPECT_EQ(raw.FrameCount(), 2u);
}

TEST(DepthRecordingParser, DamagedRecordingsShowOnlyWholeFramesInsideTheFile) {
    const std::vector<uint8_t> good = MakeSyntheticDepthRecording(3);
    std::string error;
    DepthRecording r;

    EXPECT_FALSE(r.LoadMarked({}, error));
    EXPECT_EQ(error, "empty file");
    EXPECT_FALSE(r.LoadMarked(std::vector<uint8_t>(19, 0), error));

    // A data size beyond the file: reading stops at the file's end.
    std::vector<uint8_t> big = good;
    PutLe32(big, 16, 0xFFFFFFFFu);
    ASSERT_TRUE(r.LoadMarked(big, error));
    EXPECT_EQ(r.FrameCount(), 3u);

    // A data size inside the second frame: only the first remains.
    std::vector<uint8_t> small = good;
    PutLe32(small, 16, 32 + 614416 + 1000);
    ASSERT_TRUE(r.LoadMarked(small, error));
    EXPECT_EQ(r.FrameCount(), 1u);

    // Truncated in the last frame.
    std::vector<uint8_t> cut(good.begin(), good.end() - 20000);
    ASSERT_TRUE(r.LoadMarked(cut, error));
    EXPECT_EQ(r.FrameCount(), 2u);

    // A frame exactly ending at the data end is whole.
    std::vector<uint8_t> exact(good.begin(), good.begin() + 32 + 614400);
    PutLe32(exact, 16, uint32_t(exact.size()));
    ASSERT_TRUE(r.LoadMarked(exact, error));
    EXPECT_EQ(r.FrameCount(), 1u);

    // No marker at all, or a marker in the last bytes.
    std::vector<uint8_t> none(700000, 0);
    PutLe32(none, 16, uint32_t(none.size()));
    EXPECT_FALSE(r.LoadMarked(none, error));
    PutLe32(none, none.size() - 4, DepthRecording::kMarker);
    EXPECT_FALSE(r.LoadMarked(none, error));
    // An unaligned marker is not a marker.
    std::vector<uint8_t> unaligned(700000, 0);
    PutLe32(unaligned, 16, uint32_t(unaligned.size()));
    PutLe32(unaligned, 34, DepthRecording::kMarker);
    EXPECT_FALSE(r.LoadMarked(unaligned, error));

    // Raw: a file of exactly one frame shows it; one byte short shows nothing.
    EXPECT_TRUE(r.LoadRaw(std::vector<uint8_t>(DepthRecording::kSamples, 7), error));
    EXPECT_EQ(r.FrameCount(), 1u);
    EXPECT_FALSE(r.LoadRaw(std::vector<uint8_t>(DepthRecording::kSamples - 1, 7), error));
    EXPECT_FALSE(r.LoadFile(TestScratch() + "no_such.xed", true, error));
    EXPECT_FALSE(r.LoadFile(WriteFile("empty.xed", {}), true, error));
}

using DepthRecordingOperators = ImageTest;

TEST_F(DepthRecordingOperators, XEDDepthShowsFramesAndKeepsTheLastBeyondTheEnd) {
    const std::string path = WriteFile("moving.xed", MakeSyntheticDepthRecording(3));
    auto op = Create("XEDDepth");
    SetText(*op, "File", path);
    SetFloat(*op, "FarPlane", 5);
    SetFloat(*op, "NearPlane", 1);
    auto& function = static_cast<XEDDepthOp::XEDFunction&>(*op->outputs[0].function);
    Evaluate(*op, ctx);
    ASSERT_EQ(ctx.currentImage, function.Target());
    ASSERT_TRUE(ctx.currentImage);
    EXPECT_EQ(ctx.currentImage->Width(), 640u);
    EXPECT_EQ(function.CurrentFrame(), 0);
    // Wall at 4 m: (5 - 4) / 4 = 0.25; the sphere's near side on that ray at 1.552 m: 0.862.
    EXPECT_NEAR(PixelAt(*ctx.currentImage, 600, 400)[0], 0.25f, 2.0f / 255);
    EXPECT_NEAR(PixelAt(*ctx.currentImage, 57, 240)[0], 0.862f, 0.01f);

    SetFloat(*op, "Frame", 2);
    Evaluate(*op, ctx);
    EXPECT_EQ(function.CurrentFrame(), 2);
    EXPECT_NEAR(PixelAt(*ctx.currentImage, 57, 240)[0], 0.25f, 2.0f / 255);
    SetFloat(*op, "Frame", 7);
    Evaluate(*op, ctx);
    EXPECT_EQ(function.CurrentFrame(), 2);
    EXPECT_NEAR(PixelAt(*ctx.currentImage, 583, 240)[0], 0.862f, 0.01f);
    SetFloat(*op, "Frame", -1);
    Evaluate(*op, ctx);
    EXPECT_EQ(function.CurrentFrame(), 2);

    // A missing file: nothing is shown, the current image stays.
    auto missing = Create("XEDDepth");
    SetText(*missing, "File", TestScratch() + "none.xed");
    GpuResource* before = ctx.currentImage;
    Evaluate(*missing, ctx);
    EXPECT_EQ(ctx.currentImage, before);
}

TEST_F(DepthRecordingOperators, AXEDDepthMakesItsTextureTheImage) {
    std::vector<uint8_t> frames(DepthRecording::kSamples * 2, 10);
    std::fill(frames.begin() + DepthRecording::kSamples, frames.end(), 200);
    const std::string path = WriteFile("raw.axed", frames);
    auto op = Create("AXEDDepth");
    SetText(*op, "File", path);
    auto& function = static_cast<AXEDDepthOp::AXEDFunction&>(*op->outputs[0].function);
    Evaluate(*op, ctx);
    ASSERT_EQ(ctx.currentImage, function.Texture());
    const std::vector<uint8_t> bytes = ReadBack(*function.Texture());
    EXPECT_EQ(bytes[0], 10);
    SetFloat(*op, "Frame", 1);
    Evaluate(*op, ctx);
    EXPECT_EQ(ReadBack(*function.Texture())[640 * 479], 200);
    SetFloat(*op, "Frame", 2);
    Evaluate(*op, ctx);
    EXPECT_EQ(function.CurrentFrame(), 1);
}
