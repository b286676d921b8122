#pragma once
// Time-based effects on short delay lines: a stereo chorus and a ping-pong echo.
#include <vector>

#include "quolm-synth/Filters.h"
#include "quolm-synth/Instrument.h"
#include "quolm-synth/Oscillators.h"

namespace synth {

// A delay line read at fractional positions (linear interpolation).
class DelayLine {
public:
    explicit DelayLine(size_t capacity) : buffer_(capacity + 2, 0.0f) {}
    void Push(float sample) {
        buffer_[write_] = sample;
        if (++write_ == buffer_.size()) write_ = 0;
    }
    // The sample pushed `samples` pushes ago (1 = the latest), clamped to the capacity.
    float Read(double samples) const;

private:
    std::vector<float> buffer_;
    size_t write_ = 0;
};

// Two voices per side read from a delay swept by slow sines a quarter cycle apart.
class Chorus {
public:
    explicit Chorus(double sampleRate);
    Stereo Process(Stereo input, float mix);

private:
    double rate_;
    DelayLine left_, right_;
    Oscillator lfo_[2];
};

// Echo bouncing between the sides with a darkening feedback path.
class PingPongEcho {
public:
    PingPongEcho(double sampleRate, double maxSeconds);
    void Set(double delaySeconds, float feedback);
    // The wet signal only.
    Stereo Process(Stereo input);

private:
    double rate_;
    DelayLine left_, right_;
    OnePole toneLeft_, toneRight_;
    double delay_ = 1;
    float feedback_ = 0.3f;
};

}  // namespace synth
