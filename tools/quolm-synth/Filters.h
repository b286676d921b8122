#pragma once
// Filters shared by the voices and effects.
#include "quolm-synth/SynthMath.h"

namespace synth {

// State-variable filter in the trapezoidal (zero-delay feedback) form: stable for every cutoff
// and resonance it accepts, including fast sweeps, and keeps its gain at the cutoff bounded.
class StateVariableFilter {
public:
    struct Outputs {
        float low, band, high;
    };
    // Resonance 0 (gentle, Q 0.5) .. 1 (near self-oscillation; held just below).
    void Set(double cutoffHz, double resonance, double sampleRate);
    Outputs Process(float input);
    float Low(float input) { return Process(input).low; }
    float High(float input) { return Process(input).high; }
    float Band(float input) { return Process(input).band; }
    void Reset() { ic1_ = ic2_ = 0; }

private:
    double a1_ = 1, a2_ = 0, a3_ = 0, k_ = 2;
    double ic1_ = 0, ic2_ = 0;
};

// One-pole smoothing lowpass; High() gives the complementary highpass.
class OnePole {
public:
    void Set(double cutoffHz, double sampleRate);
    float Low(float input) { return state_ += (input - state_) * coefficient_; }
    float High(float input) { return input - Low(input); }
    void Reset() { state_ = 0; }

private:
    float state_ = 0, coefficient_ = 1;
};

}  // namespace synth
