#pragma once
// Plays an arrangement through the instruments, the effect sends and the master bus.
#include <string>
#include <vector>

#include "quolm-synth/Arrangement.h"
#include "quolm-synth/Score.h"

namespace synth {

struct Rendering {
    std::vector<float> samples;  // interleaved stereo, exactly the score's length
    int sampleRate = 0;
    float instrumentPeak[kInstrumentCount] = {};  // after each instrument's mix gain
};

Rendering RenderSong(const Score& score, const Arrangement& arrangement);

// Per-bar level report: one line per bar (bar, time, section, RMS and peak in dBFS).
std::string LevelReport(const Rendering& rendering, const Arrangement& arrangement, double barSeconds);

}  // namespace synth
