/*
 * Checks the synth's DSP blocks numerically at 44.1 kHz: sine and noise sources, the
 * state-variable filter, reverb, ping-pong echo, look-ahead limiter, envelope and kick drum. Each
 * test drives a block one sample at a time with impulses, sines or seeded noise. It then measures
 * the output as energy in decibels or per second, as peaks, as zero crossings, or by exact sample
 * equality. Noise seeds are fixed, so each noise-driven run repeats sample for sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quolm-synth/Drums.h"
#include "quolm-synth/Dynamics.h"
#include "quolm-synth/Envelope.h"
#include "quolm-synth/Filters.h"
#include "quolm-synth/Modulation.h"
#include "quolm-synth/Reverb.h"
#include "quolm-synth/SynthMath.h"

namespace {

using namespace synth;
// Sample rate in Hz; sample counts below are multiples of it (22050 samples is half a second).
constexpr double kRate = 44100;

// Returns the low-pass gain at one frequency as a power ratio in dB, 10·log10(out/in). Example:
// output energy one hundredth of the input gives -20 dB. The filter is reset first, so every call
// starts from the same state regardless of earlier calls.
double SineGainDb(StateVariableFilter& filter, double hz) {
    filter.Reset();
    double in = 0, out = 0;
    for (int i = 0; i < 44100; ++i) {
        const float x = SinCycles(hz * i / kRate);
        const float y = filter.Low(x);
        if (i >= 22050) in += double(x) * x, out += double(y) * y;  // after the transient
    }
    return 10.0 * std::log10(out / in);
}

TEST(Dsp, SineAndNoiseAreAccurateAndBounded) {
    // SinCycles takes its argument in cycles, not radians. It is compared with sin(2πx) over six
    // periods with an irregular step, so errors at many phases are sampled.
    for (double x = -3.0; x < 3.0; x += 0.0137) EXPECT_NEAR(SinCycles(x), std::sin(2 * kPi * x), 2e-6) << x;
    Noise noise(7);
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const float n = noise.Next();
        ASSERT_GE(n, -1.0f);
        ASSERT_LT(n, 1.0f);
        sum += n;
    }
    // Over 100000 samples in [-1, 1), the mean must stay within 0.01 of zero.
    EXPECT_NEAR(sum / 100000, 0.0, 0.01);
}

TEST(Dsp, LowPassPassesBelowAndCutsAboveCutoff) {
    StateVariableFilter filter;
    filter.Set(500, 0.0, kRate);
    // 100 Hz is more than two octaves below the 500 Hz cutoff and must pass within 0.5 dB; 8 kHz
    // is four octaves above it and must fall below -40 dB.
    EXPECT_NEAR(SineGainDb(filter, 100), 0.0, 0.5);
    EXPECT_LT(SineGainDb(filter, 8000), -40.0);
    // Resonance lifts the cutoff region but the peak stays finite.
    filter.Set(500, 1.0, kRate);
    // With resonance 1.0, a sine at the cutoff itself must be boosted by more than 12 dB but by
    // less than 45 dB.
    const double peak = SineGainDb(filter, 500);
    EXPECT_GT(peak, 12.0);
    EXPECT_LT(peak, 45.0);
}

TEST(Dsp, ResonantFilterStaysStableUnderFastSweepsAndRingsOut) {
    StateVariableFilter filter;
    Noise noise(3);
    float largest = 0;
    // Full resonance, cutoff jumping across the whole range every few samples, loud noise in.
    for (int i = 0; i < 200000; ++i) {
        // Every 7 samples, 20·1000^u maps a random u onto cutoffs from 20 Hz up to 20 kHz on a
        // logarithmic scale.
        if (i % 7 == 0) filter.Set(20.0 * std::pow(1000.0, noise.Unit()), 1.0, kRate);
        const auto out = filter.Process(4.0f * noise.Next());
        // ASSERT stops at the first non-finite output and reports its sample index.
        ASSERT_TRUE(std::isfinite(out.low) && std::isfinite(out.band) && std::isfinite(out.high)) << i;
        largest = std::max(largest, std::fabs(out.low));
    }
    EXPECT_LT(largest, 1000.0f);
    // Then silence: the ringing dies away rather than sustaining.
    filter.Set(1000, 1.0, kRate);
    float tail = 0;
    // Five seconds of zero input; only the magnitude of the final sample is kept and compared.
    for (int i = 0; i < 5 * 44100; ++i) tail = std::fabs(filter.Low(0.0f));
    EXPECT_LT(tail, 1e-6f);
}

TEST(Dsp, ReverbTailDecaysEvenInTheLargestRoom) {
    for (float room : {0.5f, 1.0f, 5.0f}) {  // 5 is beyond the range and must be held inside it
        Reverb reverb(kRate);
        reverb.Set(room, 0.0f, 1.0f, 0.01);
        // One energy bin per second of output. i / 44100 selects the bin, and the impulse is fed
        // only at sample 0.
        std::vector<double> energy(12, 0.0);
        for (int i = 0; i < 12 * 44100; ++i) {
            const Stereo out = reverb.Process({i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f});
            energy[size_t(i / 44100)] += double(out.left) * out.left + double(out.right) * out.right;
        }
        ASSERT_GT(energy[0], 0.0) << "no reverb at all";
        // Each second must hold strictly less energy than the one before, and the twelfth must be
        // below 1e-4 of the first, that is 40 dB down.
        for (size_t s = 1; s < energy.size(); ++s) EXPECT_LT(energy[s], energy[s - 1]) << "room " << room << " second " << s;
        EXPECT_LT(energy[11], energy[0] * 1e-4) << "room " << room;
    }
}

TEST(Dsp, EchoFeedbackIsBoundedAboveOne) {
    PingPongEcho echo(kRate, 1.0);
    // With 5.0 passed to Set, one impulse must still die away: the largest |L|+|R| in the last of
    // twenty seconds stays under 1e-3.
    echo.Set(0.1, 5.0f);
    double late = 0;
    for (int i = 0; i < 20 * 44100; ++i) {
        const Stereo out = echo.Process({i == 0 ? 1.0f : 0.0f, 0.0f});
        if (i > 19 * 44100) late = std::max(late, double(std::fabs(out.left) + std::fabs(out.right)));
    }
    EXPECT_LT(late, 1e-3);
}

TEST(Dsp, LimiterNeverExceedsItsCeilingAndLeavesQuietSoundAlone) {
    // -1 dB is a gain of about 0.891.
    const float ceiling = DbToGain(-1.0);
    Limiter limiter(kRate, ceiling, 0.004, 0.1);
    Noise noise(11);
    std::vector<Stereo> input;
    for (int i = 0; i < 88200; ++i) {
        // Quiet stretches interrupted by bursts up to 4x full scale, some single-sample spikes.
        const float burst = (i / 5000) % 3 == 1 ? 4.0f : 0.2f;
        const float spike = i % 9973 == 0 ? 8.0f : 1.0f;
        input.push_back({burst * spike * noise.Next(), burst * noise.Next()});
    }
    float peak = 0;
    for (const Stereo& s : input) {
        const Stereo out = limiter.Process(s);
        peak = std::max({peak, std::fabs(out.left), std::fabs(out.right)});
    }
    // The ceiling must hold on every output sample, including the single-sample spikes.
    EXPECT_LE(peak, ceiling);

    Limiter clean(kRate, ceiling, 0.004, 0.1);
    const size_t latency = clean.Latency();
    std::vector<Stereo> out;
    // A 0.3 sine with a 100-sample period stays well under the 0.891 ceiling.
    for (int i = 0; i < 20000; ++i) out.push_back(clean.Process({0.3f * SinCycles(i / 100.0), 0.0f}));
    for (size_t i = latency; i < out.size(); ++i)
        ASSERT_FLOAT_EQ(out[i].left, 0.3f * SinCycles(double(i - latency) / 100.0)) << i;
}

TEST(Dsp, LimiterTurnsDownBeforeALoudOnsetArrives) {
    Limiter limiter(kRate, 1.0f, 0.004, 0.1);
    const size_t latency = limiter.Latency();
    const size_t onset = 10000;
    std::vector<float> in, out;
    for (size_t i = 0; i < 12000; ++i) {
        // A 0.3 sine with a 37-sample period jumps to amplitude 4.0 at sample 10000, four times
        // the 1.0 ceiling.
        in.push_back((i < onset ? 0.3f : 4.0f) * SinCycles(double(i) / 37.0));
        out.push_back(limiter.Process({in.back(), in.back()}).left);
    }
    // Output i plays input i - latency. Just before the onset the gain is already falling, so the
    // loud part is met by a ramp, not a clipped edge.
    double before = 0, source = 0;
    // The window is the last quarter of a latency before the onset, compared with the delayed
    // output. Summed output under 80% of the summed input shows the gain was already falling.
    for (size_t i = onset - latency / 4; i < onset; ++i) {
        before += std::fabs(out[i + latency]);
        source += std::fabs(in[i]);
    }
    EXPECT_LT(before, 0.8 * source);
    double early = 0;
    // From two latencies to just over one latency before the onset, output must match the input
    // within 1e-6. So gain reduction starts no earlier than about one latency ahead of the loud
    // part.
    for (size_t i = onset - 2 * latency; i < onset - latency - 1; ++i) early = std::max(early, double(std::fabs(out[i + latency] - in[i])));
    EXPECT_LT(early, 1e-6) << "quiet sound well before the onset is untouched";
}

TEST(Dsp, EnvelopeRetriggersWithoutJumpsAndFallsIdle) {
    Envelope env;
    env.Set(0.01, 0.1, 0.5, 0.05, kRate);
    env.Trigger();
    float level = 0;
    for (int i = 0; i < 22050; ++i) level = env.Next();
    // Half a second in, attack and decay are over and the level rests at the 0.5 passed as the
    // third setting.
    EXPECT_NEAR(level, 0.5f, 0.01f);
    env.Release();
    // 100 samples is about 2.3 ms into the release, so the level is fading but not yet near zero.
    for (int i = 0; i < 100; ++i) env.Next();
    const float released = env.Level();
    env.Trigger();  // a new note on a fading one starts where the old one is
    EXPECT_LT(std::fabs(env.Next() - released), 0.01f);
    env.Release();
    // The loop is capped at one second, so an envelope that never goes idle fails the test instead
    // of hanging it. Once idle, the level must be exactly 0.
    for (int i = 0; i < 44100 && env.Active(); ++i) env.Next();
    EXPECT_FALSE(env.Active());
    EXPECT_EQ(env.Level(), 0.0f);

    Envelope pluck;  // no sustain: goes idle on its own
    // With a sustain of 0, decay alone reaches zero and the envelope must turn inactive without
    // Release.
    pluck.Set(0.001, 0.05, 0.0, 0.05, kRate);
    pluck.Trigger();
    for (int i = 0; i < 44100 && pluck.Active(); ++i) pluck.Next();
    EXPECT_FALSE(pluck.Active());
}

TEST(Dsp, KickIsAPitchDroppingThumpThatEnds) {
    Kick kick(kRate, 1);
    int hits = 0;
    // onHit is called during NoteOn itself, once per note, since the count is checked right after
    // it.
    kick.onHit = [&](float) { ++hits; };
    kick.NoteOn(0, 1.0f, 0);
    EXPECT_EQ(hits, 1);
    // Zero crossings per 10 ms: fast at the start, slow once the pitch has dropped.
    std::vector<float> out;
    for (int i = 0; i < 2 * 44100; ++i) out.push_back(kick.Next().left);
    // Counts sign changes between consecutive samples with indices from `from` to `to` - 1.
    const auto crossings = [&](int from, int to) {
        int n = 0;
        for (int i = from + 1; i < to; ++i) n += (out[size_t(i - 1)] < 0) != (out[size_t(i)] < 0);
        return n;
    };
    // The first 100 ms (4410 samples) must cross zero more often than the stretch from 200 ms to
    // 300 ms, which shows the pitch falls.
    EXPECT_GT(crossings(0, 4410), crossings(8820, 13230));
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.5f);
    EXPECT_LE(peak, 1.0f);
    // After two seconds the last sample must be below 1e-3, so the thump has ended.
    EXPECT_LT(std::fabs(out.back()), 1e-3f);
}

}  // namespace
