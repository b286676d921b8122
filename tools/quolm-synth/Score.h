#pragma once
// The score: tempo, chord progressions, step patterns per instrument and the sections that
// arrange them, read from JSON. Every mistake is reported with where it is in the file.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace synth {

enum class InstrumentId { Kick, Snare, Hat, Crash, Bass, Pad, Arp, Lead, Count };
constexpr int kInstrumentCount = int(InstrumentId::Count);
const char* InstrumentName(InstrumentId id);
std::optional<InstrumentId> InstrumentFromName(const std::string& name);

struct Chord {
    std::string name;
    int root = 45;           // MIDI note the bass line is built on
    std::vector<int> tones;  // the voicing the pad plays, low to high
};

struct Progression {
    std::vector<Chord> chords;
    int barsPerChord = 1;
};

// One note a step refers to, resolved against the chord playing at that moment.
struct NoteRef {
    enum class Kind { Absolute, Root, Tone, WholeChord } kind = Kind::Absolute;
    int value = 0;  // the MIDI note, semitones above the root, or the tone index
    int octaves = 0;
};

struct Step {
    enum class Kind { Rest, Hold, Hit } kind = Kind::Rest;
    std::vector<NoteRef> notes;  // empty for drum hits
    float velocity = 0.8f;
    int variant = 0;
};

struct Pattern {
    std::vector<Step> steps;  // looped; one per step (a sixteenth at four steps per beat)
};

// A value that moves linearly from start to end across a section.
struct Ramp {
    float start = 1, end = 1;
    float At(double fraction) const { return start + (end - start) * float(fraction); }
};

struct Fill {
    int firstBar = 0, lastBar = 0;  // bars of the section, inclusive
    std::string what = "fill";
    std::map<InstrumentId, std::string> parts;  // replaces the section's parts ("" = silent)
    std::map<InstrumentId, float> mix;          // replaces the section's mix during the fill
};

struct Section {
    std::string name;
    int bars = 8;
    std::string progression;
    std::map<InstrumentId, std::string> parts;
    std::map<InstrumentId, Ramp> mix;
    std::map<std::string, Ramp> params;
    std::vector<Fill> fills;
};

// Fixed per-instrument routing: level, effect sends, sidechain depth and balance.
struct Sends {
    float level = 1, reverb = 0, echo = 0, duck = 0, pan = 0;
};

struct Score {
    double bpm = 120;
    int beatsPerBar = 4;
    int stepsPerBeat = 4;
    double lengthSeconds = 128;
    int sampleRate = 44100;
    unsigned seed = 1;
    double quality = 0.45;
    float masterGainDb = 0;
    float ceilingDb = -1;
    double fadeOutSeconds = 1.0;
    std::map<std::string, Progression> progressions;
    std::map<std::string, Pattern> patterns;
    std::vector<Section> sections;
    Sends sends[kInstrumentCount];

    double BeatSeconds() const { return 60.0 / bpm; }
    double BarSeconds() const { return BeatSeconds() * beatsPerBar; }
    double StepSeconds() const { return BeatSeconds() / stepsPerBeat; }
    int StepsPerBar() const { return beatsPerBar * stepsPerBeat; }
};

// Parameters a section may automate, with their values before any section sets them.
const std::map<std::string, float>& DefaultParams();

// Parses a note name ("A4", "C#3", "Bb2") to a MIDI note (A4 = 69). False when malformed.
bool ParseNoteName(const std::string& text, int& note);

// Reads the score from JSON text. False with the reason (and where) when anything is wrong.
bool ParseScore(const std::string& text, Score& score, std::string& error);
bool LoadScore(const std::string& path, Score& score, std::string& error);

}  // namespace synth
