#include "quolm-synth/Dynamics.h"

#include <algorithm>
#include <cmath>

namespace synth {

Compressor::Compressor(double sampleRate, float thresholdDb, float ratio, double attack, double release, float makeUpDb)
    : threshold_(thresholdDb), ratio_(std::max(1.0f, ratio)), makeUp_(DbToGain(makeUpDb)),
      attack_(DecayCoefficient(attack, sampleRate)), release_(DecayCoefficient(release, sampleRate)) {}

Stereo Compressor::Process(Stereo input) {
    const float peak = std::max(std::fabs(input.left), std::fabs(input.right));
    const float levelDb = float(GainToDb(peak));
    const float coefficient = levelDb > envelopeDb_ ? attack_ : release_;
    envelopeDb_ = levelDb + (envelopeDb_ - levelDb) * coefficient;
    // Soft knee 6 dB wide around the threshold.
    constexpr float kKnee = 6.0f;
    const float over = envelopeDb_ - threshold_;
    float compressedOver = over;
    if (over > kKnee / 2) compressedOver = over / ratio_;
    else if (over > -kKnee / 2) {
        const float x = over + kKnee / 2;
        compressedOver = over + (1.0f / ratio_ - 1.0f) * x * x / (2.0f * kKnee);
    }
    reductionDb_ = over - compressedOver;
    const float gain = DbToGain(-reductionDb_) * makeUp_;
    return {input.left * gain, input.right * gain};
}

Limiter::Limiter(double sampleRate, float ceiling, double lookAheadSeconds, double releaseSeconds)
    : length_(std::max<size_t>(2, size_t(lookAheadSeconds * sampleRate))), ceiling_(ceiling),
      release_(DecayCoefficient(releaseSeconds, sampleRate)), delay_(length_), held_(length_, 1.0f),
      heldSum_(double(length_)) {}

Stereo Limiter::Process(Stereo input) {
    const size_t slot = count_ % length_;
    const Stereo delayed = delay_[slot];
    delay_[slot] = input;

    // Gain this sample needs, then the minimum over the last length_ + 1 needs (a monotone queue).
    const float peak = std::max(std::fabs(input.left), std::fabs(input.right));
    const float need = peak > ceiling_ ? ceiling_ / peak : 1.0f;
    while (!window_.empty() && window_.back().second >= need) window_.pop_back();
    window_.emplace_back(count_, need);
    while (window_.front().first + length_ < count_) window_.pop_front();
    // Recovery may only rise slowly; it never exceeds what the window needs.
    recovering_ = std::min(window_.front().second, 1.0f - (1.0f - recovering_) * release_);

    // Averaging the last length_ held gains: every one of them covers the sample leaving the
    // delay now, so the average is at most what that sample needs.
    heldSum_ += double(recovering_) - double(held_[slot]);
    held_[slot] = recovering_;
    ++count_;
    const float gain = float(std::min(1.0, heldSum_ / double(length_)));
    // The running sum may drift by rounding; a final bound keeps the guarantee exact.
    Stereo out{delayed.left * gain, delayed.right * gain};
    out.left = std::clamp(out.left, -ceiling_, ceiling_);
    out.right = std::clamp(out.right, -ceiling_, ceiling_);
    return out;
}

Ducker::Ducker(double sampleRate, double attack, double release)
    : attackStep_(float(1.0 / std::max(1.0, attack * sampleRate))), release_(DecayCoefficient(release, sampleRate)) {}

void Ducker::Next() {
    if (target_ > level_) {
        level_ = std::min(target_, level_ + attackStep_);
        if (level_ >= target_) target_ = 0;  // reached the dip: now recover
    } else {
        target_ = 0;
        level_ *= release_;
    }
}

}  // namespace synth
