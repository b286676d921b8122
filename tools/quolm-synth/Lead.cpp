/*
 * Plays one note at a time. NoteOn sets the pitch target, and restarts the envelopes only when no
 * note is gated. Next glides toward that target, adds vibrato that grows with hold time, and
 * filters two detuned saws, one per side. NoteOff acts only on the latest note.
 */
#include "quolm-synth/Lead.h"

#include <algorithm>

namespace synth {

Lead::Lead(double sampleRate)
    : rate_(sampleRate), glide_(1.0 - DecayCoefficient(0.035, sampleRate)),
      filterDecay_(DecayCoefficient(0.25, sampleRate)) {
    amp_.Set(0.012, 0.4, 0.7, 0.22, sampleRate);
    vibrato_.SetFrequency(5.3, sampleRate);
}

void Lead::NoteOn(int note, float velocity, int) {
    // Each sample, Next moves pitch_ a fraction glide_ of the remaining distance to target_, so a
    // legato note approaches its pitch gradually instead of jumping.
    target_ = note;
    // Legato notes slide; a note after a rest starts on its pitch with a fresh attack.
    if (!gate_) {
        pitch_ = note;
        amp_.Trigger();
        filterEnv_ = 1.0f;
    }
    note_ = note;
    gate_ = true;
    held_ = 0;
    velocity_ = velocity;
}

void Lead::NoteOff(int note) {
    if (note != note_) return;
    gate_ = false;
    amp_.Release();
}

Stereo Lead::Next() {
    if (!amp_.Active()) return {};
    pitch_ += (target_ - pitch_) * glide_;
    held_ += 1.0 / rate_;
    // Depth stays zero for the first 0.25 s, then ramps linearly to 0.22 note units at 0.65 s; at
    // 0.45 s it is (0.2 / 0.4) × 0.22 = 0.11.
    const double depth = std::min(1.0, std::max(0.0, (held_ - 0.25) / 0.4)) * 0.22;
    const double pitch = pitch_ + depth * vibrato_.Sine();
    const double hz = NoteHz(pitch);
    left_.SetFrequency(hz * 0.9965, rate_);
    right_.SetFrequency(hz * 1.0035, rate_);
    const float cutoff = cutoff_ * (1.0f + 1.5f * filterEnv_);
    filterEnv_ *= filterDecay_;
    filterLeft_.Set(cutoff, 0.3, rate_);
    filterRight_.Set(cutoff, 0.3, rate_);
    const float gain = amp_.Next() * velocity_ * 0.5f;
    return {filterLeft_.Low(left_.Saw()) * gain, filterRight_.Low(right_.Saw()) * gain};
}

}  // namespace synth
