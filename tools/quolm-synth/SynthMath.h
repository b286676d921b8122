#pragma once
// Small arithmetic shared by the synthesizer's voices and effects. Oscillator sines and noise are
// plain arithmetic (noise from fixed seeds, not the standard library's distributions), so a
// rendering is repeatable from the score alone.
#include <cmath>
#include <cstdint>
#include <random>

namespace synth {

constexpr double kPi = 3.14159265358979323846;

// sin(2 pi x) for any x, by folding into a quarter period and a Taylor polynomial (error < 1e-6).
inline float SinCycles(double x) {
    double t = x - std::floor(x);  // [0, 1)
    if (t >= 0.5) t -= 1.0;        // [-0.5, 0.5)
    if (t > 0.25) t = 0.5 - t;
    else if (t < -0.25) t = -0.5 - t;  // now [-0.25, 0.25], same sine
    const double a = 2.0 * kPi * t;
    const double a2 = a * a;
    return float(a * (1.0 + a2 * (-1.0 / 6 + a2 * (1.0 / 120 + a2 * (-1.0 / 5040 + a2 * (1.0 / 362880 + a2 * (-1.0 / 39916800)))))));
}

inline double NoteHz(double midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69.0) / 12.0); }
inline float DbToGain(double db) { return float(std::pow(10.0, db / 20.0)); }
inline double GainToDb(double gain) { return gain > 1e-12 ? 20.0 * std::log10(gain) : -240.0; }

// Per-sample multiplier that takes an exponential to 1/e in `seconds`.
inline float DecayCoefficient(double seconds, double sampleRate) {
    return seconds <= 0 ? 0.0f : float(std::exp(-1.0 / (seconds * sampleRate)));
}

// A smooth saturator: identity near zero, approaching +-1 (a rational tanh approximation).
inline float SoftClip(float x) {
    if (x > 3.0f) return 1.0f;
    if (x < -3.0f) return -1.0f;
    const float x2 = x * x;
    return x * (27.0f + x2) / (27.0f + 9.0f * x2);
}

// White noise from a fixed seed. The engine's 32-bit words are mapped to [-1, 1) by integer
// arithmetic, so the sequence is the same on every standard library.
class Noise {
public:
    explicit Noise(uint32_t seed) : engine_(seed) {}
    float Next() { return float(int32_t(engine_() >> 8) - (1 << 23)) * (1.0f / float(1 << 23)); }
    // Uniform in [0, 1).
    double Unit() { return double(engine_() >> 8) * (1.0 / double(1 << 24)); }

private:
    std::mt19937 engine_;
};

// A parameter that glides to its target instead of stepping (no zipper noise on mix changes).
class Smoothed {
public:
    void Reset(float value) { value_ = target_ = value; }
    void SetTarget(float target) { target_ = target; }
    void SetTime(double seconds, double sampleRate) { coefficient_ = 1.0f - DecayCoefficient(seconds, sampleRate); }
    float Next() { return value_ += (target_ - value_) * coefficient_; }
    float Value() const { return value_; }

private:
    float value_ = 0, target_ = 0, coefficient_ = 1;
};

}  // namespace synth
