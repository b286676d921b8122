/*
 * Unrolls a Score into sample-stamped note starts and ends, section spans and hit marks. Sections
 * are walked in order with one running bar count. Each bar takes its chord from the section's
 * progression, and each instrument plays either a fill over that bar or the section's part. A note
 * sounds until its instrument's next non-hold step, a bar without a part, or the end of the piece.
 */
#include "quolm-synth/Arrangement.h"

#include "quolm-synth/SynthMath.h"

#include <algorithm>
#include <cmath>

namespace synth {

namespace {

// Turns one note reference into MIDI note numbers against the bar's chord, each clamped to 0..127.
// For Tone with voicing {60, 64, 67} and value 4, the index wraps to tones[1] and climbs an
// octave: 64 + 12 = 76.
std::vector<int> Resolve(const NoteRef& ref, const Chord& chord) {
    std::vector<int> notes;
    const int shift = 12 * ref.octaves;
    switch (ref.kind) {
    case NoteRef::Kind::Absolute: notes.push_back(ref.value + shift); break;
    case NoteRef::Kind::Root: notes.push_back(chord.root + ref.value + shift); break;
    case NoteRef::Kind::Tone: {
        // Indices past the voicing climb into the next octave of the same chord.
        const int size = int(chord.tones.size());
        notes.push_back(chord.tones[size_t(ref.value % size)] + 12 * (ref.value / size) + shift);
        break;
    }
    case NoteRef::Kind::WholeChord:
        for (int tone : chord.tones) notes.push_back(tone + shift);
        break;
    }
    for (int& n : notes) n = std::clamp(n, 0, 127);
    return notes;
}

}  // namespace

Arrangement Arrange(const Score& score) {
    Arrangement result;
    const int stepsPerBar = score.StepsPerBar();
    const double stepSeconds = score.StepSeconds();
    const auto frameAt = [&](double seconds) { return (long long)std::llround(seconds * score.sampleRate); };
    // Small, seeded variations of drum velocity: a machine-perfect groove sounds stiff.
    Noise humanize(score.seed ^ 0x68756d61u);

    // Notes each instrument has started and not yet ended; endNotes emits an end for each at the
    // given frame and empties the list.
    std::vector<int> sounding[kInstrumentCount];
    const auto endNotes = [&](int instrument, long long frame) {
        for (int note : sounding[instrument])
            result.events.push_back({frame, InstrumentId(instrument), false, note, 0.0f, 0});
        sounding[instrument].clear();
    };

    int bar = 0;
    for (const Section& section : score.sections) {
        const double sectionStart = bar * score.BarSeconds();
        result.sections.push_back({section.name, sectionStart, sectionStart + section.bars * score.BarSeconds(), bar, section.bars});
        const Progression& progression = score.progressions.at(section.progression);
        for (const Fill& fill : section.fills)
            result.hits.push_back({sectionStart + fill.firstBar * score.BarSeconds(), fill.what});

        for (int b = 0; b < section.bars; ++b, ++bar) {
            // The chord advances every barsPerChord bars and cycles: with 2 bars per chord and 4
            // chords, bar 5 uses chord 2 and bar 9 wraps to chord 0.
            const Chord& chord =
                progression.chords[size_t(b / progression.barsPerChord) % progression.chords.size()];
            for (int i = 0; i < kInstrumentCount; ++i) {
                const InstrumentId id = InstrumentId(i);
                // The last fill over this bar that names the instrument wins; patterns in a fill
                // start at the fill's first bar.
                const Fill* fill = nullptr;
                for (const Fill& f : section.fills)
                    if (b >= f.firstBar && b <= f.lastBar && f.parts.count(id)) fill = &f;
                std::string name;
                // Section parts index from the section's first bar, so a pattern longer than a bar
                // carries on across bars; steps wrap modulo the pattern length, so with 16 steps
                // per bar a 32-step pattern plays steps 16..31 in bar 3.
                int position = b * stepsPerBar;
                if (fill) {
                    name = fill->parts.at(id);
                    position = (b - fill->firstBar) * stepsPerBar;
                } else if (section.parts.count(id)) {
                    name = section.parts.at(id);
                }
                if (name.empty()) {
                    endNotes(i, frameAt(bar * score.BarSeconds()));
                    continue;
                }
                const Pattern& pattern = score.patterns.at(name);
                for (int s = 0; s < stepsPerBar; ++s) {
                    const Step& step = pattern.steps[size_t(position + s) % pattern.steps.size()];
                    const double time = bar * score.BarSeconds() + s * stepSeconds;
                    const long long frame = frameAt(time);
                    // A hold keeps the previous notes sounding; any other step ends them first,
                    // and a rest ends them without starting new ones.
                    if (step.kind == Step::Kind::Hold) continue;
                    endNotes(i, frame);
                    if (step.kind == Step::Kind::Rest) continue;
                    float velocity = step.velocity;
                    if (i <= int(InstrumentId::Hat)) velocity *= float(0.92 + 0.08 * humanize.Unit());
                    // Steps without note references, such as drum hits, emit one start with note
                    // 0, which is also tracked so it gets an end.
                    if (step.notes.empty()) {
                        result.events.push_back({frame, id, true, 0, velocity, step.variant});
                        sounding[i].push_back(0);
                    }
                    for (const NoteRef& ref : step.notes)
                        for (int note : Resolve(ref, chord)) {
                            result.events.push_back({frame, id, true, note, velocity, step.variant});
                            sounding[i].push_back(note);
                        }
                    if (id == InstrumentId::Crash) result.hits.push_back({time, "crash"});
                }
            }
        }
    }
    for (int i = 0; i < kInstrumentCount; ++i) endNotes(i, frameAt(bar * score.BarSeconds()));

    // Ends go ahead of starts at the same frame, so a note restarted there is not cut by its own
    // previous end; the stable sort keeps the emission order among equal events.
    std::stable_sort(result.events.begin(), result.events.end(), [](const NoteEvent& a, const NoteEvent& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return !a.on && b.on;
    });
    std::stable_sort(result.hits.begin(), result.hits.end(),
                     [](const HitMark& a, const HitMark& b) { return a.time < b.time; });
    return result;
}

}  // namespace synth
