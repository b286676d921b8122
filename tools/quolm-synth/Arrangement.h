#pragma once
// The score unrolled in time: every note start and end at its sample, the section spans and the
// moments worth marking (crashes, fills, the end hit).
#include <string>
#include <vector>

#include "quolm-synth/Score.h"

namespace synth {

struct NoteEvent {
    long long frame = 0;
    InstrumentId instrument = InstrumentId::Kick;
    bool on = true;
    int note = 0;
    float velocity = 0;
    int variant = 0;
};

struct HitMark {
    double time = 0;
    std::string what;
};

struct SectionSpan {
    std::string name;
    double start = 0, end = 0;
    int firstBar = 0, bars = 0;
};

struct Arrangement {
    std::vector<NoteEvent> events;  // in time order; at one frame note ends come before starts
    std::vector<HitMark> hits;      // in time order
    std::vector<SectionSpan> sections;
};

Arrangement Arrange(const Score& score);

}  // namespace synth
