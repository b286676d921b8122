/*
 * An amplitude envelope advanced one sample per Next call: Set the times once, Trigger to start,
 * Release to fade, and check Active to see whether it has gone idle.
 */
#pragma once
// Attack-decay-sustain-release amplitude envelope: linear attack, exponential decay and release.
#include "quolm-synth/SynthMath.h"

namespace synth {

class Envelope {
public:
    void Set(double attack, double decay, double sustain, double release, double sampleRate) {
        // A zero or negative attack reaches full level on the next sample; 3 ms at 48000 Hz gives
        // 144 steps of about 0.0069 each.
        attackStep_ = attack > 0 ? float(1.0 / (attack * sampleRate)) : 1.0f;
        decayCoefficient_ = DecayCoefficient(decay, sampleRate);
        releaseCoefficient_ = DecayCoefficient(release, sampleRate);
        sustain_ = float(sustain);
    }
    void Trigger() { stage_ = Stage::Attack; }  // from the current level: no click on retrigger
    void Release() {
        // An idle envelope ignores Release, so a stray note end cannot wake it.
        if (stage_ != Stage::Idle) stage_ = Stage::Release;
    }
    bool Active() const { return stage_ != Stage::Idle; }
    float Level() const { return level_; }

    float Next() {
        switch (stage_) {
        case Stage::Attack:
            level_ += attackStep_;
            if (level_ >= 1.0f) {
                level_ = 1.0f;
                stage_ = Stage::Decay;
            }
            break;
        case Stage::Decay:
            level_ = sustain_ + (level_ - sustain_) * decayCoefficient_;
            // With a positive sustain the decay only approaches it and waits for Release; with
            // zero sustain the envelope ends by itself.
            if (sustain_ <= 0 && level_ < 1e-5f) {
                level_ = 0;
                stage_ = Stage::Idle;
            }
            break;
        case Stage::Release:
            level_ *= releaseCoefficient_;
            if (level_ < 1e-5f) {
                level_ = 0;
                stage_ = Stage::Idle;
            }
            break;
        case Stage::Idle: break;
        }
        return level_;
    }

private:
    enum class Stage { Idle, Attack, Decay, Release };
    Stage stage_ = Stage::Idle;
    float level_ = 0, attackStep_ = 1, decayCoefficient_ = 0, releaseCoefficient_ = 0, sustain_ = 0;
};

}  // namespace synth
