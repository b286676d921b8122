#pragma once
// Polyphonic string pad: each note is three detuned saws spread across the stereo field, with a
// slow swell and release, through a gentle low-pass per side.
#include <vector>

#include "quolm-synth/Envelope.h"
#include "quolm-synth/Filters.h"
#include "quolm-synth/Instrument.h"
#include "quolm-synth/Oscillators.h"

namespace synth {

class Pad final : public Instrument {
public:
    Pad(double sampleRate, uint32_t seed, int voices = 12);
    void NoteOn(int note, float velocity, int variant) override;
    void NoteOff(int note) override;
    Stereo Next() override;
    void SetCutoff(float hz) { cutoff_ = hz; }

private:
    struct Voice {
        int note = -1;
        float velocity = 0;
        Oscillator saws[3];
        StateVariableFilter left, right;
        Envelope amp;
    };
    double rate_;
    Noise random_;
    std::vector<Voice> voices_;
    float cutoff_ = 1800;
    int filterCountdown_ = 0;
};

}  // namespace synth
