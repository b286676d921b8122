#pragma once
// Monophonic bass: a saw and a square a few cents apart, through a resonant low-pass whose cutoff
// jumps up on each note and falls back.
#include "quolm-synth/Envelope.h"
#include "quolm-synth/Filters.h"
#include "quolm-synth/Instrument.h"
#include "quolm-synth/Oscillators.h"

namespace synth {

class Bass final : public Instrument {
public:
    explicit Bass(double sampleRate);
    void NoteOn(int note, float velocity, int variant) override;
    void NoteOff(int note) override;
    Stereo Next() override;
    // Cutoff at rest, in Hz (the section's brightness).
    void SetCutoff(float hz) { baseCutoff_ = hz; }

private:
    double rate_;
    Oscillator saw_, square_;
    StateVariableFilter filter_;
    Envelope amp_;
    float filterEnv_ = 0, filterDecay_, velocity_ = 0, baseCutoff_ = 420;
    int note_ = -1;
};

}  // namespace synth
