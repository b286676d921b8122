/*
 * Builds the beat-map JSON: the bpm, the beat length, every beat and bar start within the score
 * length, and the arrangement's section spans and hit marks, with keys kept in insertion order.
 */
#include "quolm-synth/Beats.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace synth {

namespace {
// Times are printed rounded to the microsecond so the file reads cleanly (0.5, not 0.49999...).
double Tidy(double seconds) { return std::round(seconds * 1e6) / 1e6; }
}  // namespace

std::string BeatsJson(const Score& score, const Arrangement& arrangement) {
    nlohmann::ordered_json root;
    // A whole bpm is written as an integer, so 120 prints as 120 rather than 120.0.
    if (score.bpm == std::floor(score.bpm)) root["bpm"] = (long long)score.bpm;
    else root["bpm"] = score.bpm;
    root["beatSeconds"] = Tidy(score.BeatSeconds());
    // The small epsilon keeps a beat when the division lands just below a whole number: 60 s at
    // 0.5 s per beat gives 120 beats, from 0 to 59.5.
    const long long beatCount = (long long)std::floor(score.lengthSeconds / score.BeatSeconds() + 1e-9);
    nlohmann::ordered_json beats = nlohmann::ordered_json::array(), bars = nlohmann::ordered_json::array();
    for (long long i = 0; i < beatCount; ++i) {
        beats.push_back(Tidy(double(i) * score.BeatSeconds()));
        if (i % score.beatsPerBar == 0) bars.push_back(Tidy(double(i) * score.BeatSeconds()));
    }
    root["beats"] = beats;
    root["bars"] = bars;
    nlohmann::ordered_json sections = nlohmann::ordered_json::array();
    for (const SectionSpan& s : arrangement.sections)
        sections.push_back({{"name", s.name}, {"start", Tidy(s.start)}, {"end", Tidy(s.end)}});
    root["sections"] = sections;
    nlohmann::ordered_json hits = nlohmann::ordered_json::array();
    for (const HitMark& h : arrangement.hits) hits.push_back({{"time", Tidy(h.time)}, {"what", h.what}});
    root["hits"] = hits;
    return root.dump(1) + "\n";
}

}  // namespace synth
