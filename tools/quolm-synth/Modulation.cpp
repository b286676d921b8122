/*
 * Holds the delay-line read and the two effects built on it. DelayLine::Read interpolates between
 * the two stored samples around a fractional delay. Chorus pushes each input first and then reads
 * four swept taps. PingPongEcho reads its taps before pushing, so its delay is counted from the
 * previous sample.
 */
#include "quolm-synth/Modulation.h"

#include <algorithm>

namespace synth {

float DelayLine::Read(double samples) const {
    const double size = double(buffer_.size());
    const double d = std::clamp(samples, 1.0, size - 2.0);
    double position = double(write_) - d;
    if (position < 0) position += size;
    // Example: with write_ 3, a 10-slot buffer and samples 1.5, position is 1.5, so slots 1 and 2
    // are blended equally.
    const size_t i0 = size_t(position);
    const size_t i1 = (i0 + 1 == buffer_.size()) ? 0 : i0 + 1;
    const float frac = float(position - double(i0));
    return buffer_[i0] + (buffer_[i1] - buffer_[i0]) * frac;
}

Chorus::Chorus(double sampleRate)
    : rate_(sampleRate), left_(size_t(sampleRate * 0.05)), right_(size_t(sampleRate * 0.05)) {
    lfo_[0].SetFrequency(0.23, sampleRate);
    lfo_[1].SetFrequency(0.31, sampleRate);
    lfo_[1].SetPhase(0.25);
}

Stereo Chorus::Process(Stereo input, float mix) {
    left_.Push(input.left);
    right_.Push(input.right);
    // At 44.1 kHz the base delay is about 573 samples (13 ms), swept by about ±176 samples (4 ms).
    // The second voice on each side reads the opposite line at 1.3 × base, with the sign of the
    // second sine reversed between sides.
    const double base = 0.013 * rate_, depth = 0.004 * rate_;
    const float a = lfo_[0].Sine(), b = lfo_[1].Sine();
    const float wetLeft = 0.5f * (left_.Read(base + depth * a) + right_.Read(base * 1.3 - depth * b));
    const float wetRight = 0.5f * (right_.Read(base - depth * a) + left_.Read(base * 1.3 + depth * b));
    // mix 0 returns the input unchanged, and mix 1 returns only the wet voices.
    return {input.left + mix * (wetLeft - input.left), input.right + mix * (wetRight - input.right)};
}

PingPongEcho::PingPongEcho(double sampleRate, double maxSeconds)
    : rate_(sampleRate), left_(size_t(sampleRate * maxSeconds) + 4), right_(size_t(sampleRate * maxSeconds) + 4) {
    toneLeft_.Set(3200, sampleRate);
    toneRight_.Set(3200, sampleRate);
}

void PingPongEcho::Set(double delaySeconds, float feedback) {
    delay_ = std::max(1.0, delaySeconds * rate_);
    feedback_ = std::clamp(feedback, 0.0f, 0.9f);  // below 1: the echoes always die away
}

Stereo PingPongEcho::Process(Stereo input) {
    const float outLeft = left_.Read(delay_), outRight = right_.Read(delay_);
    // The dry sum enters on the left; each echo crosses to the other side.
    left_.Push(0.5f * (input.left + input.right) + toneLeft_.Low(outRight) * feedback_);
    // The right line hears only the filtered left output. With a 0.3 s delay, a hit therefore
    // comes out left at 0.3 s, right at 0.6 s scaled once by feedback_, and left again at 0.9 s
    // scaled twice.
    right_.Push(toneRight_.Low(outLeft) * feedback_);
    return {outLeft, outRight};
}

}  // namespace synth
