#pragma once
// Monophonic lead: two detuned saws with portamento between legato notes and a vibrato that
// fades in on held notes.
#include "quolm-synth/Envelope.h"
#include "quolm-synth/Filters.h"
#include "quolm-synth/Instrument.h"
#include "quolm-synth/Oscillators.h"

namespace synth {

class Lead final : public Instrument {
public:
    explicit Lead(double sampleRate);
    void NoteOn(int note, float velocity, int variant) override;
    void NoteOff(int note) override;
    Stereo Next() override;
    void SetCutoff(float hz) { cutoff_ = hz; }

private:
    double rate_;
    Oscillator left_, right_, vibrato_;
    StateVariableFilter filterLeft_, filterRight_;
    Envelope amp_;
    double pitch_ = 69, target_ = 69, glide_;
    double held_ = 0;  // seconds since the current note began
    float velocity_ = 0, filterEnv_ = 0, filterDecay_, cutoff_ = 2400;
    int note_ = -1;
    bool gate_ = false;
};

}  // namespace synth
