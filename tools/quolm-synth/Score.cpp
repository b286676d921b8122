/*
 * Turns JSON text into a Score. LoadScore reads the file whole, and ParseScore resets the score,
 * parses the text with nlohmann::json and walks the tree in ParseDocument. Every check goes
 * through Fail, which throws a ScoreError carrying a dotted path to the bad node; ParseScore turns
 * that, or a JSON error, into the error string and a false return. ParseDocument reads timing
 * first, then progressions and patterns, because sections and fills look those names up; the total
 * section time is checked last.
 */
#include "quolm-synth/Score.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace synth {

namespace {

using json = nlohmann::json;

// Entries must stay in InstrumentId order, because InstrumentName indexes this table with int(id)
// and InstrumentFromName returns InstrumentId(i).
constexpr const char* kInstrumentNames[kInstrumentCount] = {"kick", "snare", "hat", "crash",
                                                            "bass", "pad",   "arp", "lead"};

struct ScoreError {
    std::string message;
};

// The message has the form "where: what", for example "patterns.beat step 3: …".
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw ScoreError{where + ": " + what}; }

// The negated range test also rejects NaN. The bounds appear in the message via std::to_string, so
// 20 prints as "20.000000".
double Number(const json& node, const std::string& where, double low, double high) {
    if (!node.is_number()) Fail(where, "expected a number");
    const double value = node.get<double>();
    if (!(value >= low && value <= high))
        Fail(where, "must lie in [" + std::to_string(low) + ", " + std::to_string(high) + "]");
    return value;
}

// A missing key gives nullptr; otherwise the pointer refers into the tree and stays valid only
// while that tree lives.
const json* Optional(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string Text(const json& node, const std::string& where) {
    if (!node.is_string()) Fail(where, "expected a string");
    return node.get<std::string>();
}

// Walks back from end over trailing octave marks, counting +1 per ' and −1 per comma in any order,
// and leaves end at the first mark. For "A4''", end goes from 4 to 2 and the result is 2.
int OctaveMarks(const std::string& token, size_t& end) {
    int octaves = 0;
    while (end > 0 && (token[end - 1] == '\'' || token[end - 1] == ',')) {
        octaves += token[end - 1] == '\'' ? 1 : -1;
        --end;
    }
    return octaves;
}

Step ParseStep(const std::string& token, int octave, const std::string& where) {
    Step step;
    if (token == ".") return step;
    if (token == "_") {
        step.kind = Step::Kind::Hold;
        return step;
    }
    // Every token past this point is a hit. Drum strokes return with notes empty, and note tokens
    // add exactly one NoteRef.
    step.kind = Step::Kind::Hit;
    // Drum strokes: normal, accent, ghost, open (hats), open accent.
    if (token == "x") return step;
    // The comma operator assigns the field first, then returns the modified step.
    if (token == "X") return step.velocity = 1.0f, step;
    if (token == "g") return step.velocity = 0.35f, step;
    if (token == "o") return step.variant = 1, step;
    if (token == "O") return step.variant = 1, step.velocity = 1.0f, step;

    // A leading ! sets velocity 1 and ? sets 0.5; trailing marks shift the octave, and what lies
    // between is the body. For "!t2'" with pattern octave 1, the result is velocity 1, octaves 2
    // and body "t2".
    size_t begin = 0;
    if (token[0] == '!') step.velocity = 1.0f, begin = 1;
    else if (token[0] == '?') step.velocity = 0.5f, begin = 1;
    size_t end = token.size();
    NoteRef ref;
    ref.octaves = octave + OctaveMarks(token, end);
    const std::string body = token.substr(begin, end - begin);
    const std::string bad = "step \"" + token + "\" is not a rest, hold, drum stroke or note";
    if (body.empty()) Fail(where, bad);
    // A bare "C" means the whole chord and cannot clash with note names, which need at least two
    // characters. "R" alone leaves value at its default, while "R+N" or "R-N" carries a signed
    // one- or two-digit value. "t" needs one or two digits, and anything else must parse as a note
    // name.
    if (body == "C") {
        ref.kind = NoteRef::Kind::WholeChord;
    } else if (body[0] == 'R') {
        ref.kind = NoteRef::Kind::Root;
        if (body.size() > 1) {
            if (body[1] != '+' && body[1] != '-') Fail(where, bad);
            const std::string digits = body.substr(2);
            if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
                Fail(where, bad);
            ref.value = std::stoi(digits) * (body[1] == '-' ? -1 : 1);
        }
    } else if (body[0] == 't') {
        ref.kind = NoteRef::Kind::Tone;
        const std::string digits = body.substr(1);
        if (digits.empty() || digits.size() > 2 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
            Fail(where, bad);
        ref.value = std::stoi(digits);
    } else if (!ParseNoteName(body, ref.value)) {
        Fail(where, bad);
    }
    step.notes.push_back(ref);
    return step;
}

// A string is the step list itself; an object also allows octave (−4..4) and bars (1..256).
Pattern ParsePattern(const json& node, int stepsPerBar, const std::string& where) {
    std::string steps;
    int octave = 0, bars = 0;
    if (node.is_string()) {
        steps = node.get<std::string>();
    } else if (node.is_object()) {
        const json* s = Optional(node, "steps");
        if (!s) Fail(where, "a pattern object needs \"steps\"");
        steps = Text(*s, where + ".steps");
        if (const json* o = Optional(node, "octave")) octave = int(Number(*o, where + ".octave", -4, 4));
        if (const json* b = Optional(node, "bars")) bars = int(Number(*b, where + ".bars", 1, 256));
    } else {
        Fail(where, "a pattern is a string of steps or an object with \"steps\"");
    }
    Pattern pattern;
    std::istringstream in(steps);
    std::string token;
    while (in >> token)
        if (token != "|") pattern.steps.push_back(ParseStep(token, octave, where + " step " + std::to_string(pattern.steps.size())));
    if (pattern.steps.empty()) Fail(where, "a pattern needs at least one step");
    // A pattern given a length in bars holds its last note to the end of it.
    if (bars > 0) {
        // With bars 2 and 16 steps per bar the length is 32, so a 5-step pattern is padded with 27
        // hold steps; a 40-step one fails.
        const size_t length = size_t(bars) * size_t(stepsPerBar);
        if (pattern.steps.size() > length) Fail(where, "more steps than its bars hold");
        Step hold;
        hold.kind = Step::Kind::Hold;
        pattern.steps.resize(length, hold);
    }
    return pattern;
}

// A single number becomes a ramp with equal start and end; a two-element array gives both ends,
// each checked against the same range.
Ramp ParseRamp(const json& node, const std::string& where, double low, double high) {
    if (node.is_array()) {
        if (node.size() != 2) Fail(where, "a ramp is [start, end]");
        return {float(Number(node[0], where + "[0]", low, high)), float(Number(node[1], where + "[1]", low, high))};
    }
    const float value = float(Number(node, where, low, high));
    return {value, value};
}

// Each instrument key maps to a pattern name, and null or an empty string maps to an empty name
// that skips the lookup. Any other name must already be in score.patterns, which is why
// ParseDocument reads patterns before sections.
std::map<InstrumentId, std::string> ParseParts(const json& node, const Score& score, const std::string& where) {
    if (!node.is_object()) Fail(where, "expected an object of instrument: pattern");
    std::map<InstrumentId, std::string> parts;
    for (auto& [key, value] : node.items()) {
        const auto id = InstrumentFromName(key);
        if (!id) Fail(where, "unknown instrument \"" + key + "\"");
        const std::string name = value.is_null() ? std::string() : Text(value, where + "." + key);
        if (!name.empty() && !score.patterns.count(name)) Fail(where + "." + key, "unknown pattern \"" + name + "\"");
        parts[*id] = name;
    }
    return parts;
}

void ParseDocument(const json& root, Score& score) {
    if (!root.is_object()) Fail("score", "expected an object");
    // Every top-level setting is optional; an absent key leaves the Score default in place.
    if (const json* n = Optional(root, "bpm")) score.bpm = Number(*n, "bpm", 20, 400);
    if (const json* n = Optional(root, "beatsPerBar")) score.beatsPerBar = int(Number(*n, "beatsPerBar", 1, 16));
    if (const json* n = Optional(root, "stepsPerBeat")) score.stepsPerBeat = int(Number(*n, "stepsPerBeat", 1, 8));
    if (const json* n = Optional(root, "lengthSeconds")) score.lengthSeconds = Number(*n, "lengthSeconds", 1, 1200);
    if (const json* n = Optional(root, "sampleRate")) score.sampleRate = int(Number(*n, "sampleRate", 8000, 192000));
    // The upper bound is the largest 32-bit unsigned value, and any fractional part is truncated
    // by the cast.
    if (const json* n = Optional(root, "seed")) score.seed = unsigned(Number(*n, "seed", 0, 4294967295.0));
    if (const json* n = Optional(root, "quality")) score.quality = Number(*n, "quality", 0, 1);
    if (const json* master = Optional(root, "master")) {
        if (const json* n = Optional(*master, "gainDb")) score.masterGainDb = float(Number(*n, "master.gainDb", -40, 20));
        if (const json* n = Optional(*master, "ceilingDb")) score.ceilingDb = float(Number(*n, "master.ceilingDb", -20, -0.1));
        if (const json* n = Optional(*master, "fadeOutSeconds"))
            score.fadeOutSeconds = Number(*n, "master.fadeOutSeconds", 0, 30);
    }

    const json* progressions = Optional(root, "progressions");
    if (!progressions || !progressions->is_object() || progressions->empty())
        Fail("progressions", "at least one named progression is needed");
    for (auto& [name, node] : progressions->items()) {
        const std::string where = "progressions." + name;
        Progression progression;
        if (const json* n = Optional(node, "barsPerChord")) progression.barsPerChord = int(Number(*n, where + ".barsPerChord", 1, 64));
        const json* chords = Optional(node, "chords");
        if (!chords || !chords->is_array() || chords->empty()) Fail(where, "\"chords\" must be a non-empty list");
        for (size_t i = 0; i < chords->size(); ++i) {
            const json& c = (*chords)[i];
            const std::string at = where + ".chords[" + std::to_string(i) + "]";
            Chord chord;
            if (const json* n = Optional(c, "name")) chord.name = Text(*n, at + ".name");
            const json* root = Optional(c, "root");
            // Text throws on a non-string root before ParseNoteName runs, so both faults report
            // under this chord's path.
            if (!root || !ParseNoteName(Text(*root, at + ".root"), chord.root)) Fail(at, "\"root\" must be a note name");
            const json* tones = Optional(c, "tones");
            if (!tones || !tones->is_array() || tones->empty()) Fail(at, "\"tones\" must be a non-empty list of notes");
            for (const json& t : *tones) {
                int note;
                // dump() puts the offending element into the message as JSON text, quotes
                // included.
                if (!ParseNoteName(Text(t, at + ".tones"), note)) Fail(at + ".tones", "not a note name: " + t.dump());
                chord.tones.push_back(note);
            }
            progression.chords.push_back(chord);
        }
        score.progressions[name] = progression;
    }

    const json* patterns = Optional(root, "patterns");
    if (!patterns || !patterns->is_object()) Fail("patterns", "expected an object of named patterns");
    // StepsPerBar is called only after beatsPerBar and stepsPerBeat have been read from the
    // document.
    for (auto& [name, node] : patterns->items()) score.patterns[name] = ParsePattern(node, score.StepsPerBar(), "patterns." + name);

    if (const json* sends = Optional(root, "sends")) {
        for (auto& [key, node] : sends->items()) {
            const auto id = InstrumentFromName(key);
            if (!id) Fail("sends", "unknown instrument \"" + key + "\"");
            // Only the keys given are overwritten, so each omitted field keeps the value already
            // in that instrument's Sends.
            Sends& s = score.sends[int(*id)];
            const std::string where = "sends." + key;
            if (const json* n = Optional(node, "level")) s.level = float(Number(*n, where + ".level", 0, 4));
            if (const json* n = Optional(node, "reverb")) s.reverb = float(Number(*n, where + ".reverb", 0, 2));
            if (const json* n = Optional(node, "echo")) s.echo = float(Number(*n, where + ".echo", 0, 2));
            if (const json* n = Optional(node, "duck")) s.duck = float(Number(*n, where + ".duck", 0, 1));
            if (const json* n = Optional(node, "pan")) s.pan = float(Number(*n, where + ".pan", -1, 1));
        }
    }

    const json* sections = Optional(root, "sections");
    if (!sections || !sections->is_array() || sections->empty()) Fail("sections", "expected a non-empty list");
    double totalSeconds = 0;
    for (size_t i = 0; i < sections->size(); ++i) {
        const json& node = (*sections)[i];
        const std::string where = "sections[" + std::to_string(i) + "]";
        if (!node.is_object()) Fail(where, "expected an object");
        Section section;
        const json* name = Optional(node, "name");
        if (!name) Fail(where, "a section needs a \"name\"");
        section.name = Text(*name, where + ".name");
        if (const json* n = Optional(node, "bars")) section.bars = int(Number(*n, where + ".bars", 1, 1024));
        const json* progression = Optional(node, "progression");
        if (!progression) Fail(where, "a section needs a \"progression\"");
        section.progression = Text(*progression, where + ".progression");
        // The lookup only works because every progression was parsed above.
        if (!score.progressions.count(section.progression))
            Fail(where + ".progression", "unknown progression \"" + section.progression + "\"");
        if (const json* parts = Optional(node, "parts")) section.parts = ParseParts(*parts, score, where + ".parts");
        if (const json* mix = Optional(node, "mix")) {
            for (auto& [key, value] : mix->items()) {
                const auto id = InstrumentFromName(key);
                if (!id) Fail(where + ".mix", "unknown instrument \"" + key + "\"");
                section.mix[*id] = ParseRamp(value, where + ".mix." + key, 0, 4);
            }
        }
        if (const json* params = Optional(node, "params")) {
            for (auto& [key, value] : params->items()) {
                if (!DefaultParams().count(key)) Fail(where + ".params", "unknown parameter \"" + key + "\"");
                // Every name in DefaultParams is a cutoff, so all parameters share the 20..20000
                // range.
                section.params[key] = ParseRamp(value, where + ".params." + key, 20, 20000);
            }
        }
        if (const json* fills = Optional(node, "fills")) {
            if (!fills->is_array()) Fail(where + ".fills", "expected a list");
            for (size_t f = 0; f < fills->size(); ++f) {
                const json& fnode = (*fills)[f];
                const std::string at = where + ".fills[" + std::to_string(f) + "]";
                Fill fill;
                const json* bars = Optional(fnode, "bars");
                if (!bars || !bars->is_array() || bars->size() != 2) Fail(at, "\"bars\" is [first, last] within the section");
                // The first bar is checked against 0..bars−1 and the last against first..bars−1,
                // so a fill always lies inside its section in order. With bars 8, [6, 7] passes
                // and [7, 6] fails.
                fill.firstBar = int(Number((*bars)[0], at + ".bars[0]", 0, section.bars - 1));
                fill.lastBar = int(Number((*bars)[1], at + ".bars[1]", fill.firstBar, section.bars - 1));
                if (const json* what = Optional(fnode, "what")) fill.what = Text(*what, at + ".what");
                const json* parts = Optional(fnode, "parts");
                if (!parts) Fail(at, "a fill needs \"parts\"");
                fill.parts = ParseParts(*parts, score, at + ".parts");
                if (const json* mix = Optional(fnode, "mix")) {
                    for (auto& [key, value] : mix->items()) {
                        const auto id = InstrumentFromName(key);
                        if (!id) Fail(at + ".mix", "unknown instrument \"" + key + "\"");
                        // Unlike a section mix, a fill mix is one number per instrument, not a
                        // ramp.
                        fill.mix[*id] = float(Number(value, at + ".mix." + key, 0, 4));
                    }
                }
                section.fills.push_back(fill);
            }
        }
        totalSeconds += section.bars * score.BarSeconds();
        score.sections.push_back(section);
    }
    // The small tolerance lets a total that equals lengthSeconds pass despite rounding in the
    // running sum.
    if (totalSeconds > score.lengthSeconds + 1e-9)
        Fail("sections", "the sections last " + std::to_string(totalSeconds) + " s, longer than lengthSeconds");
}

}  // namespace

const char* InstrumentName(InstrumentId id) { return kInstrumentNames[int(id)]; }

// Matches are exact and case-sensitive, so "Kick" is rejected.
std::optional<InstrumentId> InstrumentFromName(const std::string& name) {
    for (int i = 0; i < kInstrumentCount; ++i)
        if (name == kInstrumentNames[i]) return InstrumentId(i);
    return std::nullopt;
}

// Built once on first use; its keys are the only names a section's params may use. 1800, 900 and
// 2400 equal the default cutoffs in Pad, Pluck and Lead.
const std::map<std::string, float>& DefaultParams() {
    static const std::map<std::string, float> defaults = {
        {"padCutoff", 1800}, {"bassCutoff", 380}, {"arpCutoff", 900}, {"leadCutoff", 2400}};
    return defaults;
}

// Accepts a capital A–G, an optional # or b, an optional minus and one octave digit, as in MIDI
// numbering. Octave −1 starts at 0, so C4 is 12 × 5 + 0 = 60, A4 is 69, Cb4 is 59 and G9 is 127;
// G#9 (128) and Cb-1 (−1) fail the final range check.
bool ParseNoteName(const std::string& text, int& note) {
    static const int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.size() < 2 || text.size() > 4 || text[0] < 'A' || text[0] > 'G') return false;
    int semitone = kSemitones[text[0] - 'A'];
    size_t i = 1;
    if (text[i] == '#') ++semitone, ++i;
    else if (text[i] == 'b') --semitone, ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') negative = true, ++i;
    // Exactly one character must remain and it must be a digit, so two-digit octaves such as C10
    // are rejected.
    if (i + 1 != text.size() || !std::isdigit((unsigned char)text[i])) return false;
    const int octave = (text[i] - '0') * (negative ? -1 : 1);
    note = 12 * (octave + 1) + semitone;
    return note >= 0 && note <= 127;
}

// The score is reset first, and ParseDocument fills it as it goes, so after a failure it can hold
// a partly parsed result.
bool ParseScore(const std::string& text, Score& score, std::string& error) {
    score = Score{};
    try {
        ParseDocument(json::parse(text), score);
        return true;
    } catch (const ScoreError& e) {
        error = e.message;
    } catch (const json::exception& e) {
        // Syntax errors from json::parse arrive here with the library's own message, which carries
        // no dotted path.
        error = e.what();
    }
    return false;
}

bool LoadScore(const std::string& path, Score& score, std::string& error) {
    // The file is read unaltered, as raw bytes, and handed to the JSON parser whole.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!ParseScore(buffer.str(), score, error)) {
        // The path is prefixed so that parse errors name the file they came from.
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace synth
