/*
 * Hands NoteOns to voices strictly in turn, whatever they are playing, and sums the active ones in
 * Next. Each voice mixes a saw with a square tuned 0.2% sharp. The mix goes through a low-pass
 * whose cutoff starts at five times cutoff_ and whose extra part is scaled by filterDecay_ every
 * sample.
 */
#include "quolm-synth/Pluck.h"

namespace synth {

Pluck::Pluck(double sampleRate, int voices)
    : rate_(sampleRate), voices_(size_t(voices)), filterDecay_(DecayCoefficient(0.09, sampleRate)) {
    for (Voice& v : voices_) v.amp.Set(0.002, 0.22, 0.0, 0.1, sampleRate);
}

void Pluck::NoteOn(int note, float velocity, int) {
    // Round robin: with notes a sixteenth apart the oldest voice has decayed the most.
    Voice& v = voices_[next_];
    // Pan follows the slot index, so with an odd voice count, two notes in a row can land on the
    // same side.
    v.pan = (next_ % 2 == 0) ? -0.35f : 0.35f;
    next_ = (next_ + 1) % voices_.size();
    const double hz = NoteHz(note);
    v.saw.SetFrequency(hz, rate_);
    v.square.SetFrequency(hz * 1.002, rate_);
    v.velocity = velocity;
    v.filterEnv = 1.0f;
    v.amp.Trigger();
}

Stereo Pluck::Next() {
    Stereo out;
    for (Voice& v : voices_) {
        if (!v.amp.Active()) continue;
        v.filter.Set(cutoff_ * (1.0f + 4.0f * v.filterEnv), 0.35, rate_);
        v.filterEnv *= filterDecay_;
        const float raw = 0.5f * v.saw.Saw() + 0.35f * v.square.Square();
        const Stereo s = Pan(v.filter.Low(raw) * v.amp.Next() * v.velocity, v.pan);
        out.left += s.left;
        out.right += s.right;
    }
    return out;
}

}  // namespace synth
