#pragma once
// The drum kit: each drum is a synthesized one-shot with its own voice.
#include <functional>

#include "quolm-synth/Envelope.h"
#include "quolm-synth/Filters.h"
#include "quolm-synth/Instrument.h"
#include "quolm-synth/Oscillators.h"

namespace synth {

// Sine whose pitch falls exponentially from a high start to its body, with a short noise click.
class Kick final : public Instrument {
public:
    Kick(double sampleRate, uint32_t seed);
    void NoteOn(int note, float velocity, int variant) override;
    Stereo Next() override;
    // Called on every hit (the sidechain listens here).
    std::function<void(float velocity)> onHit;

private:
    double rate_;
    Noise noise_;
    Oscillator body_;
    OnePole clickFilter_;
    double time_ = 1e9, sweep_ = 0;
    float velocity_ = 0, amp_ = 0, click_ = 0, ampDecay_, clickDecay_, sweepDecay_;
};

// Two decaying tones for the shell and band-passed noise for the wires.
class Snare final : public Instrument {
public:
    Snare(double sampleRate, uint32_t seed);
    void NoteOn(int note, float velocity, int variant) override;
    Stereo Next() override;

private:
    double rate_;
    Noise noise_;
    Oscillator low_, high_;
    StateVariableFilter wires_;
    OnePole wireAir_;
    float tone_ = 0, noiseLevel_ = 0, velocity_ = 0, toneDecay_, noiseDecay_;
};

// Closed (variant 0) and open (variant 1) hats: high-passed noise over a cluster of detuned
// squares; a closed hit chokes a ringing open one.
class Hats final : public Instrument {
public:
    Hats(double sampleRate, uint32_t seed);
    void NoteOn(int note, float velocity, int variant) override;
    Stereo Next() override;

private:
    double rate_;
    Noise noise_;
    Oscillator metal_[6];
    StateVariableFilter highpass_, sheen_;
    float level_ = 0, decay_ = 0, closedDecay_, openDecay_, chokeDecay_;
};

// Long washy cymbal: bright noise and metal partials, slightly different per side.
class Crash final : public Instrument {
public:
    Crash(double sampleRate, uint32_t seed);
    void NoteOn(int note, float velocity, int variant) override;
    Stereo Next() override;

private:
    double rate_;
    Noise noiseLeft_, noiseRight_;
    Oscillator metal_[6];
    StateVariableFilter highLeft_, highRight_;
    OnePole darkenLeft_, darkenRight_;
    float level_ = 0, decay_, attackLevel_ = 0, attackDecay_;
};

}  // namespace synth
