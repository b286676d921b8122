/*
 * Gives each NoteOn a voice, preferring an idle one and otherwise the one with the lowest envelope
 * level, and mixes every active voice in Next. A voice sums three saws detuned by a few cents and
 * panned left, centre and right. Each side then goes through its own low-pass, the right cutoff 5%
 * above the left. Filter coefficients are refreshed only periodically, so a SetCutoff change takes
 * effect after a short lag.
 */
#include "quolm-synth/Pad.h"

namespace synth {

namespace {
constexpr double kDetuneCents[3] = {-11.0, 0.0, 10.0};
constexpr float kSpread[3] = {-0.7f, 0.0f, 0.7f};
constexpr int kFilterInterval = 32;  // the cutoff moves slowly: refresh coefficients every 32 samples
}  // namespace

Pad::Pad(double sampleRate, uint32_t seed, int voices) : rate_(sampleRate), random_(seed), voices_(size_t(voices)) {
    for (Voice& v : voices_) v.amp.Set(1.4, 1.5, 0.75, 1.6, sampleRate);
}

void Pad::NoteOn(int note, float velocity, int) {
    // A free voice, else the quietest one (a fading release is stolen first).
    Voice* chosen = nullptr;
    for (Voice& v : voices_)
        if (!v.amp.Active()) {
            chosen = &v;
            break;
        }
    if (!chosen) {
        chosen = &voices_[0];
        for (Voice& v : voices_)
            if (v.amp.Level() < chosen->amp.Level()) chosen = &v;
    }
    Voice& v = *chosen;
    // Only an idle voice gets new start phases and cleared filters; a stolen voice that is still
    // sounding keeps both and is just retuned and retriggered.
    if (!v.amp.Active()) {
        // Random start phases keep stacked saws from phasing identically on every chord.
        for (Oscillator& o : v.saws) o.SetPhase(random_.Unit());
        v.left.Reset();
        v.right.Reset();
        v.left.Set(cutoff_, 0.15, rate_);
        v.right.Set(cutoff_ * 1.05, 0.15, rate_);
    }
    v.note = note;
    v.velocity = velocity;
    // Dividing by 100 turns cents into note units, so the first saw sits at note − 0.11 and the
    // third at note + 0.10.
    for (int i = 0; i < 3; ++i) v.saws[i].SetFrequency(NoteHz(note + kDetuneCents[i] / 100.0), rate_);
    v.amp.Trigger();
}

void Pad::NoteOff(int note) {
    // Every voice holding this note is released, including duplicates from repeated NoteOns of the
    // same note, since NoteOn never checks for an existing voice on that note.
    for (Voice& v : voices_)
        if (v.note == note) v.amp.Release();
}

Stereo Pad::Next() {
    // The countdown starts at 0, so the first call refreshes; after that the test sees 32 down to
    // 1 before reaching 0 again, a refresh every 33 calls.
    const bool refresh = filterCountdown_-- <= 0;
    if (refresh) filterCountdown_ = kFilterInterval;
    Stereo out;
    for (Voice& v : voices_) {
        if (!v.amp.Active()) continue;
        if (refresh) {
            v.left.Set(cutoff_, 0.15, rate_);
            v.right.Set(cutoff_ * 1.05, 0.15, rate_);
        }
        float left = 0, right = 0;
        for (int i = 0; i < 3; ++i) {
            const Stereo s = Pan(v.saws[i].Saw(), kSpread[i]);
            left += s.left;
            right += s.right;
        }
        const float gain = v.amp.Next() * v.velocity * 0.22f;
        out.left += v.left.Low(left) * gain;
        out.right += v.right.Low(right) * gain;
    }
    return out;
}

}  // namespace synth
