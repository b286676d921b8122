#pragma once
// Short plucked synth for arpeggios: saw and square through a low-pass that snaps shut, voices
// placed alternately left and right.
#include <vector>

#include "quolm-synth/Envelope.h"
#include "quolm-synth/Filters.h"
#include "quolm-synth/Instrument.h"
#include "quolm-synth/Oscillators.h"

namespace synth {

class Pluck final : public Instrument {
public:
    Pluck(double sampleRate, int voices = 4);
    void NoteOn(int note, float velocity, int variant) override;
    void NoteOff(int note) override {}  // plucks ring out on their own
    Stereo Next() override;
    void SetCutoff(float hz) { cutoff_ = hz; }

private:
    struct Voice {
        Oscillator saw, square;
        StateVariableFilter filter;
        Envelope amp;
        float filterEnv = 0, velocity = 0, pan = 0;
    };
    double rate_;
    std::vector<Voice> voices_;
    size_t next_ = 0;
    float cutoff_ = 900, filterDecay_;
};

}  // namespace synth
