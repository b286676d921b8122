/*
 * Plays the bass voice: each note restarts the amplitude envelope from its current level and
 * pushes the filter cutoff up, and Next renders one mono sample copied to both sides.
 */
#include "quolm-synth/Bass.h"

namespace synth {

Bass::Bass(double sampleRate) : rate_(sampleRate), filterDecay_(DecayCoefficient(0.14, sampleRate)) {
    amp_.Set(0.003, 0.25, 0.65, 0.04, sampleRate);
}

void Bass::NoteOn(int note, float velocity, int) {
    note_ = note;
    velocity_ = velocity;
    const double hz = NoteHz(note);
    saw_.SetFrequency(hz, rate_);
    square_.SetFrequency(hz * 1.003, rate_);  // a slight detune thickens without a subsonic octave
    amp_.Trigger();
    filterEnv_ = 1.0f;
}

void Bass::NoteOff(int note) {
    // Only the current note is released, so a late end for a note already replaced leaves the new
    // one sounding.
    if (note == note_) amp_.Release();
}

Stereo Bass::Next() {
    if (!amp_.Active()) return {};
    // At onset with velocity 1 and the 420 Hz resting cutoff this is 2520 Hz, sinking back toward
    // 420 as filterEnv_ decays.
    const float cutoff = baseCutoff_ * (1.0f + 5.0f * filterEnv_ * velocity_);
    filterEnv_ *= filterDecay_;
    filter_.Set(cutoff, 0.55, rate_);
    const float raw = 0.6f * saw_.Saw() + 0.4f * square_.Square();
    const float sample = SoftClip(1.6f * filter_.Low(raw)) * amp_.Next() * velocity_;
    return {sample, sample};
}

}  // namespace synth
