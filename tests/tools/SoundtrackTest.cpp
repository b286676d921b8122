/*
 * Tests the rendered soundtrack: it must regenerate byte for byte, decode to 128 s with a planned
 * loudness shape across eight 16 s sections, come with a beat map on a half-second grid, and
 * contain only whole Ogg pages whose checksums match. Soundtrack prefers the committed file under
 * data/music and calls Regenerated only when that file is absent. Regenerated runs the quolm-synth
 * binary at most once per process through a function-local static, so every test shares one
 * render. Rms and Db reduce a time window of interleaved samples to a level in decibels.
 */
#include <gtest/gtest.h>

#include "TestScratch.h"

#include <ogg/ogg.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/AudioDecoder.h"

namespace {

const std::string kCommitted = std::string(QUOLM_SOURCE_DIR) + "/data/music/";

std::vector<unsigned char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Renders the score into this process's scratch folder once.
const std::string& Regenerated() {
    // The lambda runs once, on the first call. A failing command is reported inside whichever test
    // asked first, and later callers still get the same folder path.
    static const std::string folder = [] {
        const std::string out = TestScratch() + "music/";
        const std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-synth " + QUOLM_SOURCE_DIR +
                                    "/tools/quolm-synth/score.json " + out + " --quiet";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }();
    return folder;
}

// The committed soundtrack when there is one (no render needed), else a fresh one.
std::string Soundtrack(const char* name) {
    const std::string committed = kCommitted + name;
    return std::filesystem::exists(committed) ? committed : Regenerated() + name;
}

double Rms(const DecodedAudio& audio, double from, double to) {
    // Seconds become an index into interleaved samples as frames times channels; for example, 16 s
    // at 44100 Hz stereo is index 1,411,200.
    const long long a = (long long)(from * audio.format.sampleRate) * audio.format.channels;
    // The end is clamped to the sample count, so a window that runs past the end is shortened; an
    // empty window returns 0.
    const long long b = std::min<long long>((long long)(to * audio.format.sampleRate) * audio.format.channels,
                                            (long long)audio.samples.size());
    double sum = 0;
    for (long long i = a; i < b; ++i) sum += double(audio.samples[size_t(i)]) * audio.samples[size_t(i)];
    return b > a ? std::sqrt(sum / double(b - a)) : 0.0;
}

// The 1e-12 floor keeps silence finite at -240 dB instead of taking log10 of zero.
double Db(double gain) { return 20.0 * std::log10(std::max(gain, 1e-12)); }

TEST(Soundtrack, RegeneratingGivesTheCommittedBytes) {
    for (const char* name : {"soundtrack.ogg", "beats.json"}) {
        // GTEST_SKIP ends the whole test, so if beats.json is missing the ogg comparison still
        // counts but the test reports as skipped.
        if (!std::filesystem::exists(kCommitted + name)) GTEST_SKIP() << kCommitted << name << " is not committed yet";
        const auto fresh = ReadBytes(Regenerated() + name);
        ASSERT_FALSE(fresh.empty()) << name << " was not written";
        EXPECT_TRUE(fresh == ReadBytes(kCommitted + name))
            << name << " differs from the committed file: regenerate it with quolm-synth";
    }
}

TEST(Soundtrack, DecodesToTheFullLengthWithMusicalLevels) {
    DecodedAudio audio;
    std::string error;
    ASSERT_TRUE(DecodeAudioFile(Soundtrack("soundtrack.ogg"), audio, error)) << error;
    EXPECT_EQ(audio.format.sampleRate, 44100);
    ASSERT_EQ(audio.format.channels, 2);
    // The length is 128 s, which is 64 bars of 2 s at 120 bpm; the 10 ms tolerance is about 441
    // frames.
    EXPECT_NEAR(double(audio.FrameCount()) / audio.format.sampleRate, 128.0, 0.010);

    float peak = 0;
    for (float s : audio.samples) {
        ASSERT_TRUE(std::isfinite(s));
        peak = std::max(peak, std::fabs(s));
    }
    EXPECT_LT(peak, 1.0f) << "clipped";
    EXPECT_GT(Db(peak), -6.0) << "far too quiet overall";

    // Every section sounds, none is a wall of noise, and the shape follows the plan.
    const char* names[8] = {"intro", "rise", "groove", "break", "drive", "drive2", "climax", "outro"};
    double level[8];
    for (int k = 0; k < 8; ++k) {
        // Section k covers 16k to 16k + 16 s, the same windows that beats.json lists.
        level[k] = Db(Rms(audio, 16.0 * k, 16.0 * k + 16.0));
        EXPECT_GT(level[k], -40.0) << names[k] << " is (nearly) silent";
        EXPECT_LT(level[k], -8.0) << names[k] << " is too loud";
    }
    EXPECT_LT(level[0], level[6] - 8.0) << "intro should be well below the climax";
    EXPECT_LT(level[3], level[2] - 4.0) << "the break should drop below the groove";
    EXPECT_LT(Db(Rms(audio, 0, 2)), Db(Rms(audio, 12, 14)) - 3.0) << "the intro should swell";
    // The end hit stands out from the fading bar before it, and the piece ends in silence.
    EXPECT_GT(Db(Rms(audio, 126.0, 127.0)), Db(Rms(audio, 124.0, 126.0)) + 3.0);
    // The final 50 ms must be almost silent.
    EXPECT_LT(Db(Rms(audio, 127.95, 128.0)), -50.0);
}

TEST(Soundtrack, BeatMapIsOnTheHalfSecondGrid) {
    std::ifstream in(Soundtrack("beats.json"));
    ASSERT_TRUE(in) << "no beats.json";
    const auto beats = nlohmann::json::parse(in);
    EXPECT_EQ(beats["bpm"], 120);
    EXPECT_EQ(beats["beatSeconds"], 0.5);
    // A time is on the grid when twice its value is within 1e-9 of an integer, that is, a multiple
    // of 0.5 s inside [0, 128].
    const auto onGrid = [](double t) { return std::fabs(t * 2.0 - std::round(t * 2.0)) < 1e-9 && t >= 0 && t <= 128; };
    ASSERT_EQ(beats["beats"].size(), 256u);
    // Exact equality is used on purpose, because 0.5 times i and 2 times i are exact in double.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(beats["beats"][i].get<double>(), 0.5 * double(i));
    ASSERT_EQ(beats["bars"].size(), 64u);
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(beats["bars"][i].get<double>(), 2.0 * double(i));

    const char* names[8] = {"intro", "rise", "groove", "break", "drive", "drive2", "climax", "outro"};
    ASSERT_EQ(beats["sections"].size(), 8u);
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(beats["sections"][k]["name"], names[k]);
        EXPECT_EQ(beats["sections"][k]["start"].get<double>(), 16.0 * double(k));
        EXPECT_EQ(beats["sections"][k]["end"].get<double>(), 16.0 * double(k) + 16.0);
    }
    bool crashAt96 = false, endHit = false;
    double previous = 0;
    for (const auto& hit : beats["hits"]) {
        const double t = hit["time"].get<double>();
        EXPECT_TRUE(onGrid(t)) << t;
        EXPECT_GE(t, previous) << "hits are not in time order";
        previous = t;
        // 96 s is the start of section 6, the climax, which is 16 times 6.
        crashAt96 |= hit["what"] == "crash" && t == 96.0;
        endHit |= hit["what"] == "end hit" && t >= 126.0 && t < 128.0;
    }
    EXPECT_TRUE(crashAt96);
    EXPECT_TRUE(endHit);
}

TEST(Soundtrack, EveryOggPagePassesItsChecksum) {
    const auto bytes = ReadBytes(Soundtrack("soundtrack.ogg"));
    ASSERT_FALSE(bytes.empty());
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes into libogg's sync buffer in one call; ogg_sync_wrote marks those bytes
    // as valid.
    char* buffer = ogg_sync_buffer(&sync, long(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, long(bytes.size()));
    ogg_page page;
    int pages = 0, damaged = 0;
    long long consumed = 0;
    // ogg_sync_pageout returns 1 for a page, 0 when it needs more data (here, the end of the
    // file), and a negative value when it had to skip bytes.
    for (int result; (result = ogg_sync_pageout(&sync, &page)) != 0;) {
        if (result < 0) {
            ++damaged;  // libogg skipped bytes: a page whose CRC did not match
            continue;
        }
        ++pages;
        consumed += page.header_len + page.body_len;
    }
    ogg_sync_clear(&sync);
    EXPECT_EQ(damaged, 0);
    EXPECT_GT(pages, 100);
    // The sizes match only if every byte of the file belonged to a page that libogg accepted.
    EXPECT_EQ(consumed, (long long)bytes.size()) << "bytes outside whole, valid pages";
}

}  // namespace
