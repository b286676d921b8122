/*
 * Synthesizes four drum voices, each reset by NoteOn and rendered one stereo sample per Next call.
 * Each voice decays by per-sample multipliers made in its constructor and returns silence once its
 * governing level falls below 1e-5. The kick also reports each hit through onHit, and the hats and
 * crash share one table of metallic partials scaled to different pitches.
 */
#include "quolm-synth/Drums.h"

namespace synth {

namespace {
// Square partials of a metallic cluster (inharmonic ratios, as in the classic analogue hat).
constexpr double kMetal[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
}  // namespace

Kick::Kick(double sampleRate, uint32_t seed)
    : rate_(sampleRate), noise_(seed), ampDecay_(DecayCoefficient(0.19, sampleRate)),
      clickDecay_(DecayCoefficient(0.003, sampleRate)), sweepDecay_(DecayCoefficient(0.03, sampleRate)) {
    clickFilter_.Set(5000, sampleRate);
}

void Kick::NoteOn(int, float velocity, int) {
    time_ = 0;
    velocity_ = velocity;
    amp_ = 1.0f;
    click_ = 1.0f;
    sweep_ = 1.0;
    // Resetting the phase makes every hit start on the same waveform.
    body_.SetPhase(0.0);
    if (onHit) onHit(velocity);
}

Stereo Kick::Next() {
    if (amp_ < 1e-5f) return {};
    // Pitch falls from 170 Hz to the 47 Hz body within a few tens of milliseconds.
    body_.SetFrequency(47.0 + 123.0 * sweep_, rate_);
    sweep_ *= sweepDecay_;
    time_ += 1.0 / rate_;
    const float body = body_.Sine() * amp_;
    // The first 4 ms are held at full level before the decay, for punch.
    if (time_ > 0.004) amp_ *= ampDecay_;
    // The noise click is low-passed at 5000 Hz and fades far faster than the body, so it only
    // shapes the attack.
    const float click = clickFilter_.Low(noise_.Next()) * click_ * 0.6f;
    click_ *= clickDecay_;
    const float sample = SoftClip(1.4f * (body + click)) * velocity_;
    return {sample, sample};
}

Snare::Snare(double sampleRate, uint32_t seed)
    : rate_(sampleRate), noise_(seed), toneDecay_(DecayCoefficient(0.055, sampleRate)),
      noiseDecay_(DecayCoefficient(0.15, sampleRate)) {
    low_.SetFrequency(185.0, sampleRate);
    high_.SetFrequency(332.0, sampleRate);
    wires_.Set(3200, 0.25, sampleRate);
    wireAir_.Set(900, sampleRate);
}

void Snare::NoteOn(int, float velocity, int) {
    velocity_ = velocity;
    tone_ = 1.0f;
    noiseLevel_ = 1.0f;
    low_.SetPhase(0.0);
    high_.SetPhase(0.0);
}

Stereo Snare::Next() {
    // Only the wire noise decides silence; the shell tone decays faster and is already faint by
    // then.
    if (noiseLevel_ < 1e-5f) return {};
    const float tone = (0.6f * low_.Sine() + 0.4f * high_.Sine()) * tone_;
    const float white = noise_.Next();
    const float wires = (1.4f * wires_.Band(white) + 0.5f * wireAir_.High(white)) * noiseLevel_;
    tone_ *= toneDecay_;
    noiseLevel_ *= noiseDecay_;
    return Pan(SoftClip(0.8f * tone + 0.7f * wires) * velocity_, -0.05f);
}

Hats::Hats(double sampleRate, uint32_t seed)
    : rate_(sampleRate), noise_(seed), closedDecay_(DecayCoefficient(0.032, sampleRate)),
      openDecay_(DecayCoefficient(0.28, sampleRate)), chokeDecay_(DecayCoefficient(0.008, sampleRate)) {
    for (int i = 0; i < 6; ++i) metal_[i].SetFrequency(kMetal[i] * 1.7, sampleRate);
    highpass_.Set(7200, 0.3, sampleRate);
    sheen_.Set(10500, 0.2, sampleRate);
}

void Hats::NoteOn(int, float velocity, int variant) {
    level_ = velocity;
    // A new hit overwrites both level and decay, so a closed hit on a ringing open hat cuts its
    // tail to the closed decay.
    decay_ = variant == 1 ? openDecay_ : closedDecay_;
}

Stereo Hats::Next() {
    if (level_ < 1e-5f) return {};
    float metal = 0;
    for (Oscillator& o : metal_) metal += o.Square();
    // Noise dominates the source; the metal partials add pitched colour before the high-pass at
    // 7200 Hz and the added band around 10500 Hz.
    const float source = 0.6f * noise_.Next() + 0.12f * metal;
    const float bright = highpass_.High(source) + 0.5f * sheen_.Band(source);
    level_ *= decay_;
    return Pan(bright * level_ * 0.9f, 0.3f);
}

// Each side gets its own noise seed and its own filter cutoffs, so left and right differ and the
// cymbal sounds wide.
Crash::Crash(double sampleRate, uint32_t seed)
    : rate_(sampleRate), noiseLeft_(seed), noiseRight_(seed ^ 0x9e3779b9u), decay_(DecayCoefficient(1.1, sampleRate)),
      attackDecay_(DecayCoefficient(0.06, sampleRate)) {
    for (int i = 0; i < 6; ++i) metal_[i].SetFrequency(kMetal[i] * 2.9, sampleRate);
    highLeft_.Set(4800, 0.15, sampleRate);
    highRight_.Set(5100, 0.15, sampleRate);
    darkenLeft_.Set(11000, sampleRate);
    darkenRight_.Set(10000, sampleRate);
}

void Crash::NoteOn(int, float velocity, int) {
    level_ = velocity;
    attackLevel_ = velocity;
}

Stereo Crash::Next() {
    if (level_ < 1e-5f) return {};
    float metal = 0;
    for (Oscillator& o : metal_) metal += o.Square();
    metal *= 0.08f;
    // Gain starts at 1.8 times the velocity; the extra attack part fades quickly and leaves the
    // long tail, and only level_ decides when the sound stops.
    const float gain = level_ + 0.8f * attackLevel_;
    const float left = darkenLeft_.Low(highLeft_.High(noiseLeft_.Next() + metal)) * gain;
    const float right = darkenRight_.Low(highRight_.High(noiseRight_.Next() + metal)) * gain;
    level_ *= decay_;
    attackLevel_ *= attackDecay_;
    return {0.6f * left, 0.6f * right};
}

}  // namespace synth
