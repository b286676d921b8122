#pragma once
#include <cmath>

// What the sequencer plays: one instrument with its own voices, producing a stereo sample per call.
namespace synth {

struct Stereo {
    float left = 0, right = 0;
};

class Instrument {
public:
    virtual ~Instrument() = default;
    // variant picks a sound within the instrument (the open hat on the hat line).
    virtual void NoteOn(int note, float velocity, int variant) = 0;
    virtual void NoteOff(int note) {}
    virtual Stereo Next() = 0;
};

// Equal-power placement of a mono sample; pan -1 left .. 1 right.
inline Stereo Pan(float sample, float pan) {
    const float left = 0.5f * (1.0f - pan), right = 0.5f * (1.0f + pan);
    return {sample * std::sqrt(left), sample * std::sqrt(right)};
}

}  // namespace synth
