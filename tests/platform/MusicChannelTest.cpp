#include <gtest/gtest.h>

#include "TestScratch.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/AudioDecoder.h"
#include "platform/MusicChannel.h"

namespace {

// An output that plays continuously at its rate on a simulated clock: it asks for a period of
// frames whenever its buffer runs low, and what it is given is heard `latency` seconds later.
struct SyntheticDevice : AudioDevice {
    AudioSink& sink;
    AudioFormat format;
    int period;
    double latency;
    bool running = false;
    std::vector<float> buffer;
    std::vector<float> heard;  // what the sink handed over, in order

    SyntheticDevice(AudioSink& s, const AudioFormat& f, int p, double l) : sink(s), format(f), period(p), latency(l) {}
    void Start() override { running = true; }
    void Stop() override { running = false; }
    void Pull() {
        buffer.assign(size_t(period) * format.channels, -1.0f);
        sink.Pull(buffer.data(), period, latency);
        heard.insert(heard.end(), buffer.begin(), buffer.end());
    }
};

struct Rig {
    double now = 100.0;
    SyntheticDevice* device = nullptr;
    std::unique_ptr<MusicChannel> channel;

    Rig(double seconds, int rate, int channels, int period, double latency) {
        DecodedAudio audio;
        audio.format = {rate, channels};
        const long long frames = (long long)(seconds * rate);
        audio.samples.resize(size_t(frames) * channels);
        for (long long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) audio.samples[size_t(i) * channels + c] = float(i % 1000) + c * 0.25f;
        channel = std::make_unique<MusicChannel>(std::move(audio), [this] { return now; });
        std::string error;
        const bool opened = channel->Open(
            [&, period, latency](const AudioFormat& f, AudioSink& sink, std::string&) {
                auto d = std::make_unique<SyntheticDevice>(sink, f, period, latency);
                device = d.get();
                return std::unique_ptr<AudioDevice>(std::move(d));
            },
            error);
        EXPECT_TRUE(opened) << error;
    }
};

TEST(MusicChannel, PositionFollowsTheHeardSamplesSmoothlyAndMonotonically) {
    constexpr int kRate = 48000, kPeriod = 1024;
    constexpr double kLatency = 0.030;
    Rig rig(5.0, kRate, 2, kPeriod, kLatency);
    rig.channel->Play();
    ASSERT_TRUE(rig.device->running);

    // The device pulls each period on time (with some scheduling jitter); the game asks for the
    // position at an unrelated frame rate.
    const double start = rig.now;
    double nextPull = start;
    double previous = -1.0;
    double worst = 0.0, biggestStep = 0.0;
    int pulls = 0;
    for (double t = start; t < start + 4.0; t += 1.0 / 144.0) {
        while (nextPull <= t) {
            rig.now = nextPull + ((pulls % 3) - 1) * 0.0004;  // +-0.4 ms jitter
            rig.device->Pull();
            ++pulls;
            nextPull = start + double(pulls) * kPeriod / kRate;
        }
        rig.now = t;
        const double position = rig.channel->PositionSeconds();
        // Heard so far: the device plays continuously from `start + latency`.
        const double heard = std::max(0.0, t - start - kLatency);
        worst = std::max(worst, std::abs(position - heard));
        if (previous >= 0.0) {
            EXPECT_GE(position, previous) << "at " << t - start;
            biggestStep = std::max(biggestStep, position - previous);
        }
        previous = position;
    }
    EXPECT_LT(worst, 0.001);
    // A frame of 1/144 s never advances by a whole pull period on top of it.
    EXPECT_LT(biggestStep, 1.0 / 144.0 + 0.001);
}

TEST(MusicChannel, StartsWherePlayIsToldAndEndsAfterTheLastSampleIsHeard) {
    constexpr int kRate = 8000, kPeriod = 256;
    Rig rig(1.0, kRate, 1, kPeriod, 0.01);
    rig.channel->Play(0.5);
    EXPECT_TRUE(rig.channel->IsActive());
    EXPECT_DOUBLE_EQ(rig.channel->PositionSeconds(), 0.5);
    rig.device->Pull();
    // The first sample handed out is frame 4000 of the file.
    EXPECT_FLOAT_EQ(rig.device->heard[0], float(4000 % 1000));

    // Keep pulling in real time until the music is over.
    int pulls = 1;
    const double start = rig.now;
    while (pulls < 40) {
        rig.now = start + double(pulls) * kPeriod / kRate;
        rig.device->Pull();
        ++pulls;
    }
    rig.now += 1.0;
    EXPECT_FALSE(rig.channel->IsActive());
    EXPECT_DOUBLE_EQ(rig.channel->PositionSeconds(), 1.0);
    // Past the end the device gets silence, not stale data.
    EXPECT_EQ(rig.device->heard.back(), 0.0f);
    EXPECT_EQ(rig.device->heard.size(), size_t(40 * kPeriod));
}

TEST(MusicChannel, AStalledDeviceDoesNotLetThePositionRunAway) {
    constexpr int kRate = 8000, kPeriod = 800;  // 0.1 s pulls
    Rig rig(10.0, kRate, 1, kPeriod, 0.0);
    rig.channel->Play();
    rig.device->Pull();
    rig.now += 5.0;  // no more pulls: the output is gone
    EXPECT_LE(rig.channel->PositionSeconds(), 0.1 + 1e-9);
    EXPECT_TRUE(rig.channel->IsActive());
}

TEST(MusicChannel, PauseHoldsWhatWasHeardAndSeekMovesWhatIsPlayedNext) {
    // 500 frames a second, each sample its frame number: what a pull hands out tells where it is.
    constexpr int kRate = 500, kPeriod = 50;
    Rig rig(2.0, kRate, 1, kPeriod, 0.0);
    auto nextPulledFrame = [&] {
        rig.device->Pull();
        return rig.device->heard[rig.device->heard.size() - kPeriod];
    };
    rig.channel->Play();
    EXPECT_EQ(nextPulledFrame(), 0.0f);
    rig.now += 0.05;  // half of that pull is heard
    rig.channel->Pause();
    EXPECT_FALSE(rig.device->running);
    rig.now += 3.0;
    EXPECT_NEAR(rig.channel->PositionSeconds(), 0.05, 1e-9);
    EXPECT_TRUE(rig.channel->IsActive()) << "a paused channel has not ended";
    // Resuming plays the half that was handed out but never heard.
    rig.channel->Resume();
    EXPECT_TRUE(rig.device->running);
    EXPECT_EQ(nextPulledFrame(), 25.0f);

    rig.channel->Seek(1.5);
    EXPECT_DOUBLE_EQ(rig.channel->PositionSeconds(), 1.5);
    EXPECT_TRUE(rig.device->running);
    EXPECT_EQ(nextPulledFrame(), 750.0f);
    rig.channel->Seek(0.2);  // backwards
    EXPECT_DOUBLE_EQ(rig.channel->PositionSeconds(), 0.2);
    EXPECT_EQ(nextPulledFrame(), 100.0f);

    rig.channel->Pause();
    rig.channel->Seek(0.4);
    EXPECT_FALSE(rig.device->running) << "a seek keeps a paused channel paused";
    rig.now += 1.0;
    EXPECT_DOUBLE_EQ(rig.channel->PositionSeconds(), 0.4);
    rig.channel->Resume();
    EXPECT_EQ(nextPulledFrame(), 200.0f);
}

TEST(MusicChannel, NothingToPlayIsRefused) {
    MusicChannel channel(DecodedAudio{});
    std::string error;
    bool called = false;
    EXPECT_FALSE(channel.Open(
        [&](const AudioFormat&, AudioSink&, std::string&) {
            called = true;
            return std::unique_ptr<AudioDevice>();
        },
        error));
    EXPECT_FALSE(called);
    channel.Play();
    EXPECT_FALSE(channel.IsActive());
}

TEST(AudioDecoder, DecodesInTheFilesOwnLayoutAndRejectsWhatIsNotAudio) {
    // A tiny stereo WAV written by hand: 16-bit, 8 kHz, 4 frames.
    const std::string path = TestScratch() + "quolm_music.wav";
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const int16_t samples[8] = {0, 16384, -16384, 32767, 8192, -8192, 0, 0};
        auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
        auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        u32(36 + sizeof samples);
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(1);
        u16(2);
        u32(8000);
        u32(8000 * 4);
        u16(4);
        u16(16);
        std::fwrite("data", 1, 4, f);
        u32(sizeof samples);
        std::fwrite(samples, sizeof samples, 1, f);
        std::fclose(f);
    }
    DecodedAudio audio;
    std::string error;
    ASSERT_TRUE(DecodeAudioFile(path, audio, error)) << error;
    EXPECT_EQ(audio.format.channels, 2);
    EXPECT_EQ(audio.format.sampleRate, 8000);
    EXPECT_EQ(audio.FrameCount(), 4);
    EXPECT_FLOAT_EQ(audio.samples[1], 0.5f);
    EXPECT_FLOAT_EQ(audio.samples[2], -0.5f);

    const std::string junk = TestScratch() + "quolm_not_music.ogg";
    FILE* f = std::fopen(junk.c_str(), "wb");
    std::fputs("this is not an ogg file", f);
    std::fclose(f);
    EXPECT_FALSE(DecodeAudioFile(junk, audio, error));
    EXPECT_NE(error.find(junk), std::string::npos);
    EXPECT_FALSE(DecodeAudioFile(TestScratch() + "missing.flac", audio, error));
}

}  // namespace
