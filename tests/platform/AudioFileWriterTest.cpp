#include <gtest/gtest.h>

#include "TestScratch.h"

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/AudioDecoder.h"
#include "platform/AudioFileWriter.h"

namespace {

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One second of a 441 Hz tone on the left and silence on the right.
std::vector<float> Tone(int rate = 44100) {
    std::vector<float> samples(size_t(rate) * 2);
    for (int i = 0; i < rate; ++i) samples[size_t(i) * 2] = 0.5f * float(std::sin(2 * M_PI * 441.0 * i / rate));
    return samples;
}

struct PageInfo {
    uint32_t serial;
    long sequence;
};

// Reads the pages through libogg, which checks every page's CRC: a damaged page is skipped and
// reported as a gap (negative result), so a clean read is also a checksum proof.
bool ReadPages(const std::vector<unsigned char>& bytes, std::vector<PageInfo>& pages) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_page page;
    bool clean = true;
    for (int result; (result = ogg_sync_pageout(&sync, &page)) != 0;) {
        if (result < 0) {
            clean = false;
            continue;
        }
        pages.push_back({uint32_t(ogg_page_serialno(&page)), ogg_page_pageno(&page)});
    }
    ogg_sync_clear(&sync);
    return clean;
}

TEST(AudioFileWriter, VorbisIsByteStableChecksummedAndDecodes) {
    const std::string a = TestScratch() + "a.ogg", b = TestScratch() + "b.ogg";
    std::string error;
    ASSERT_TRUE(WriteOggVorbis(a, Tone(), 44100, 2, 0.45, error)) << error;
    ASSERT_TRUE(WriteOggVorbis(b, Tone(), 44100, 2, 0.45, error)) << error;
    const auto bytesA = ReadBytes(a), bytesB = ReadBytes(b);
    ASSERT_FALSE(bytesA.empty());
    EXPECT_TRUE(bytesA == bytesB) << "two writes of the same samples differ";

    std::vector<PageInfo> pages;
    EXPECT_TRUE(ReadPages(bytesA, pages)) << "a page failed its CRC";
    ASSERT_GE(pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].serial, 0x71756f6cu);
        EXPECT_EQ(pages[i].sequence, long(i));
    }

    DecodedAudio audio;
    ASSERT_TRUE(DecodeAudioFile(a, audio, error)) << error;
    EXPECT_EQ(audio.format.sampleRate, 44100);
    EXPECT_EQ(audio.format.channels, 2);
    EXPECT_EQ(audio.FrameCount(), 44100);
    // The tone survives on the left (correlation with the source) and the right stays quiet.
    double dot = 0, energy = 0, right = 0;
    const auto source = Tone();
    for (size_t i = 0; i < 44100; ++i) {
        dot += double(audio.samples[i * 2]) * source[i * 2];
        energy += double(source[i * 2]) * source[i * 2];
        right = std::max(right, double(std::fabs(audio.samples[i * 2 + 1])));
    }
    EXPECT_GT(dot / energy, 0.95);
    EXPECT_LT(right, 0.01);
}

TEST(AudioFileWriter, SerialsAreRewrittenPerStreamAndDamageIsRefused) {
    std::string error;
    const std::string one = TestScratch() + "one.ogg", two = TestScratch() + "two.ogg";
    ASSERT_TRUE(WriteOggVorbis(one, Tone(), 44100, 2, 0.3, error)) << error;
    ASSERT_TRUE(WriteOggVorbis(two, Tone(), 44100, 2, 0.3, error, 1234)) << error;
    // A chained file: two logical streams one after the other keep distinct numbers.
    auto chained = ReadBytes(one);
    const auto second = ReadBytes(two);
    chained.insert(chained.end(), second.begin(), second.end());
    ASSERT_TRUE(NormaliseOggSerials(chained, 500, error)) << error;
    std::vector<PageInfo> pages;
    EXPECT_TRUE(ReadPages(chained, pages));
    ASSERT_FALSE(pages.empty());
    EXPECT_EQ(pages.front().serial, 500u);
    EXPECT_EQ(pages.back().serial, 501u);

    // Truncated in the middle of a page, or not Ogg at all: refused and left untouched.
    auto truncated = ReadBytes(one);
    truncated.resize(truncated.size() - 10);
    const auto before = truncated;
    EXPECT_FALSE(NormaliseOggSerials(truncated, 7, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
    EXPECT_TRUE(truncated == before);
    std::vector<unsigned char> junk(100, 'x');
    EXPECT_FALSE(NormaliseOggSerials(junk, 7, error));
    std::vector<unsigned char> empty;
    EXPECT_FALSE(NormaliseOggSerials(empty, 7, error));
}

TEST(AudioFileWriter, FailureKeepsTheEarlierFileAndLeavesNoLeftovers) {
    std::string error;
    const std::string path = TestScratch() + "kept.ogg";
    ASSERT_TRUE(WriteOggVorbis(path, Tone(), 44100, 2, 0.4, error)) << error;
    const auto original = ReadBytes(path);

    // Not whole frames, an impossible layout, a folder that does not exist.
    std::vector<float> odd(101, 0.0f);
    EXPECT_FALSE(WriteOggVorbis(path, odd, 44100, 2, 0.4, error));
    EXPECT_FALSE(WriteOggVorbis(path, Tone(), 44100, 0, 0.4, error));
    EXPECT_FALSE(WriteOggVorbis(path, {}, 44100, 2, 0.4, error));
    EXPECT_FALSE(WriteOggVorbis(TestScratch() + "missing/dir/x.ogg", Tone(), 44100, 2, 0.4, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(ReadBytes(path) == original);
    for (const auto& entry : std::filesystem::directory_iterator(TestScratch()))
        EXPECT_EQ(entry.path().string().find(".tmp-"), std::string::npos) << entry.path();
}

}  // namespace
