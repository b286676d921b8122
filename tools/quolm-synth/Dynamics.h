#pragma once
// Level control: the master bus compressor and limiter, and the kick's sidechain ducker.
#include <deque>
#include <vector>

#include "quolm-synth/Instrument.h"
#include "quolm-synth/SynthMath.h"

namespace synth {

// Feed-forward stereo-linked compressor with a soft knee and make-up gain.
class Compressor {
public:
    Compressor(double sampleRate, float thresholdDb, float ratio, double attack, double release, float makeUpDb);
    Stereo Process(Stereo input);
    float GainReductionDb() const { return reductionDb_; }

private:
    float threshold_, ratio_, makeUp_, attack_, release_;
    float envelopeDb_ = -120, reductionDb_ = 0;
};

// Look-ahead peak limiter: no output sample exceeds the ceiling. The gain needed by each sample
// is known `lookAhead` samples before it plays and the gain ramps down over that window, so
// limiting is smooth rather than a clip; it recovers with the release time.
class Limiter {
public:
    Limiter(double sampleRate, float ceiling, double lookAheadSeconds, double releaseSeconds);
    // Output lags input by Latency() samples.
    Stereo Process(Stereo input);
    size_t Latency() const { return length_; }

private:
    size_t length_;
    float ceiling_, release_;
    std::vector<Stereo> delay_;
    std::vector<float> held_;             // ring of the held (windowed minimum) gains being averaged
    std::deque<std::pair<size_t, float>> window_;  // increasing minima of the recent needs
    size_t count_ = 0;
    double heldSum_ = 0;
    float recovering_ = 1;
};

// Gain that dips on each kick and recovers: 1 - depth x envelope.
class Ducker {
public:
    Ducker(double sampleRate, double attack, double release);
    void Hit(float velocity) { target_ = std::max(target_, velocity); }
    void Next();
    float Gain(float depth) const { return 1.0f - depth * level_; }

private:
    float level_ = 0, target_ = 0, attackStep_, release_;
};

}  // namespace synth
