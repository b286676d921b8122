#pragma once
// Band-limited oscillators: naive waveforms with the step discontinuities smoothed by a two-sample
// polynomial (PolyBLEP), which removes most of the aliasing of a raw saw or square.
#include <algorithm>

#include "quolm-synth/SynthMath.h"

namespace synth {

inline double PolyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

class Oscillator {
public:
    void SetPhase(double phase) { phase_ = phase - std::floor(phase); }
    void SetFrequency(double hz, double sampleRate) { increment_ = std::clamp(hz / sampleRate, 0.0, 0.45); }
    double Phase() const { return phase_; }

    float Saw() {
        const double value = 2.0 * phase_ - 1.0 - PolyBlep(phase_, increment_);
        Advance();
        return float(value);
    }
    float Square() {
        double value = phase_ < 0.5 ? 1.0 : -1.0;
        value += PolyBlep(phase_, increment_);
        double shifted = phase_ + 0.5;
        if (shifted >= 1.0) shifted -= 1.0;
        value -= PolyBlep(shifted, increment_);
        Advance();
        return float(value);
    }
    float Sine() {
        const float value = SinCycles(phase_);
        Advance();
        return value;
    }

private:
    void Advance() {
        phase_ += increment_;
        if (phase_ >= 1.0) phase_ -= 1.0;
    }
    double phase_ = 0.0;
    double increment_ = 0.0;
};

}  // namespace synth
