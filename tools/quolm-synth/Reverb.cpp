/*
 * Sums both input channels, scales them down and delays them in a pre-delay ring. The same delayed
 * mono sample feeds each side's eight combs in parallel, and their sum runs through that side's
 * four all-passes in series. The two side outputs are then cross-mixed by the width weights. Set
 * clamps every control and can be called while running; it shortens or lengthens the active
 * pre-delay ring without clearing it.
 */
#include "quolm-synth/Reverb.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {
// Mutually prime delay lengths in samples at 44.1 kHz (scaled for other rates), as in the
// well-known public-domain tuning of this network.
constexpr int kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int kAllPassLengths[4] = {556, 441, 341, 225};
constexpr int kStereoSpread = 23;
constexpr float kInputGain = 0.015f;
}  // namespace

float Reverb::Comb::Process(float input, float feedback, float damp) {
    const float output = buffer[index];
    // A one-pole low-pass in the feedback path: damp 0 passes the comb output straight through,
    // while larger damp keeps more of the previous value, so each repeat loses more high end.
    store = output * (1.0f - damp) + store * damp;
    // Tiny values are flushed to zero so a fading tail does not settle into denormal floats, which
    // many processors handle slowly.
    if (std::fabs(store) < 1e-25f) store = 0;
    buffer[index] = input + store * feedback;
    if (++index == buffer.size()) index = 0;
    return output;
}

float Reverb::AllPass::Process(float input) {
    const float delayed = buffer[index];
    buffer[index] = input + delayed * 0.5f;
    if (++index == buffer.size()) index = 0;
    return delayed - input;
}

Reverb::Reverb(double sampleRate) : rate_(sampleRate), preDelay_(size_t(sampleRate * 0.25) + 1, 0.0f) {
    const double scale = sampleRate / 44100.0;
    for (int side = 0; side < 2; ++side) {
        const int extra = side * kStereoSpread;
        // Lengths scale with the rate: at 48 kHz the first left comb gets size_t(1116 × 1.0884) =
        // 1214 slots, and the right side adds 23 before scaling.
        for (int i = 0; i < 8; ++i) combs_[side][i].buffer.assign(size_t((kCombLengths[i] + extra) * scale), 0.0f);
        for (int i = 0; i < 4; ++i)
            allPasses_[side][i].buffer.assign(size_t((kAllPassLengths[i] + extra) * scale), 0.0f);
    }
    Set(0.8f, 0.4f, 1.0f, 0.02);
}

void Reverb::Set(float room, float damping, float width, double preDelaySeconds) {
    // Feedback at or above 1 would make the tail grow for ever; the room is held below that.
    feedback_ = 0.7f + 0.28f * std::clamp(room, 0.0f, 1.0f);
    damp_ = 0.4f * std::clamp(damping, 0.0f, 1.0f);
    const float w = std::clamp(width, 0.0f, 1.0f);
    // width 1 gives wet1_ 1 and wet2_ 0, keeping the sides apart; width 0 gives 0.5 each, an equal
    // blend of both sides.
    wet1_ = 0.5f * (1.0f + w);
    wet2_ = 0.5f * (1.0f - w);
    // At 44.1 kHz the default 0.02 s gives 882 samples; the length is at least 1 and at most the
    // 0.25 s buffer.
    preLength_ = std::clamp<size_t>(size_t(preDelaySeconds * rate_), 1, preDelay_.size());
    // Wrapping keeps the index inside the ring when it has just been shortened.
    preIndex_ %= preLength_;
}

Stereo Reverb::Process(Stereo input) {
    const float delayed = preDelay_[preIndex_];
    preDelay_[preIndex_] = (input.left + input.right) * kInputGain;
    if (++preIndex_ >= preLength_) preIndex_ = 0;
    float out[2];
    for (int side = 0; side < 2; ++side) {
        float sum = 0;
        for (Comb& comb : combs_[side]) sum += comb.Process(delayed, feedback_, damp_);
        for (AllPass& pass : allPasses_[side]) sum = pass.Process(sum);
        out[side] = sum;
    }
    return {out[0] * wet1_ + out[1] * wet2_, out[1] * wet1_ + out[0] * wet2_};
}

}  // namespace synth
