#include "quolm-synth/Filters.h"

#include <algorithm>

namespace synth {

void StateVariableFilter::Set(double cutoffHz, double resonance, double sampleRate) {
    const double fc = std::clamp(cutoffHz, 10.0, 0.45 * sampleRate);
    const double g = std::tan(kPi * fc / sampleRate);
    // Damping 2 is Q 0.5; a floor on it keeps the peak finite (about 34 dB) at full resonance.
    k_ = 2.0 * (1.0 - std::clamp(resonance, 0.0, 0.99));
    a1_ = 1.0 / (1.0 + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
}

StateVariableFilter::Outputs StateVariableFilter::Process(float input) {
    const double v0 = input;
    const double v3 = v0 - ic2_;
    const double v1 = a1_ * ic1_ + a2_ * v3;
    const double v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
    ic1_ = 2.0 * v1 - ic1_;
    ic2_ = 2.0 * v2 - ic2_;
    // Denormals in a silent tail cost time and carry nothing audible.
    if (std::fabs(ic1_) < 1e-20) ic1_ = 0;
    if (std::fabs(ic2_) < 1e-20) ic2_ = 0;
    return {float(v2), float(v1), float(v0 - k_ * v1 - v2)};
}

void OnePole::Set(double cutoffHz, double sampleRate) {
    const double fc = std::clamp(cutoffHz, 1.0, 0.45 * sampleRate);
    coefficient_ = float(1.0 - std::exp(-2.0 * kPi * fc / sampleRate));
}

}  // namespace synth
