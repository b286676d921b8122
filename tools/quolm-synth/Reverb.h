#pragma once
// Stereo room reverb in the Schroeder/Moorer form: eight parallel comb filters with damped
// feedback per side feeding four series all-pass diffusers, the right side's delays slightly
// longer than the left's for width.
#include <vector>

#include "quolm-synth/Instrument.h"

namespace synth {

class Reverb {
public:
    explicit Reverb(double sampleRate);
    // room 0..1 sets the decay time; damping 0..1 darkens the tail; width 0..1.
    void Set(float room, float damping, float width, double preDelaySeconds);
    // The wet signal only.
    Stereo Process(Stereo input);

private:
    struct Comb {
        std::vector<float> buffer;
        size_t index = 0;
        float store = 0;
        float Process(float input, float feedback, float damp);
    };
    struct AllPass {
        std::vector<float> buffer;
        size_t index = 0;
        float Process(float input);
    };
    double rate_;
    Comb combs_[2][8];
    AllPass allPasses_[2][4];
    std::vector<float> preDelay_;
    size_t preIndex_ = 0, preLength_ = 1;
    float feedback_ = 0.84f, damp_ = 0.2f, wet1_ = 1, wet2_ = 0;
};

}  // namespace synth
