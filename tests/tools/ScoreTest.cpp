/*
 * Tests the score tools. ParseNoteName turns note names into numbers where C4 is 60 and A4 is 69.
 * ParseScore reads a JSON score into a Score, Arrange turns that into timed note events, section
 * starts and hits, and BeatsJson writes the beat grid. The small score runs at 120 bpm and 8000
 * Hz, so a 2 s bar of 16 steps gives 1000 frames per step, and the expected frames below follow
 * from that. The error test edits one substring of the score and checks that the message names the
 * field that is wrong.
 */
#include <gtest/gtest.h>

#include "quolm-synth/Arrangement.h"
#include "quolm-synth/Beats.h"
#include "quolm-synth/Score.h"

#include <nlohmann/json.hpp>

namespace {

using namespace synth;

// Each of the two sections lasts 2 bars of 2 s, so the sections fill exactly the 8 s given by
// lengthSeconds; a length of 7 s is rejected as too short.
const char* kSmallScore = R"({
  "bpm": 120, "lengthSeconds": 8, "sampleRate": 8000,
  "progressions": {"p": {"barsPerChord": 1, "chords": [
      {"root": "A1", "tones": ["A3", "C4", "E4"]}, {"root": "F1", "tones": ["F3", "A3", "C4"]}]}},
  "patterns": {
    "k": "X . . . x . . . x . . . x . . .",
    "b": ". . R' . . . R+7 . . . . . . . . .",
    "a": "t0 t1 t2 t3",
    "pad": {"steps": "C", "bars": 2},
    "roll": "g g g g x x x x X X X X X X X X",
    "c": {"steps": "X", "bars": 2}
  },
  "sections": [
    {"name": "one", "bars": 2, "progression": "p", "parts": {"kick": "k", "bass": "b", "pad": "pad"},
     "fills": [{"bars": [1, 1], "parts": {"snare": "roll", "kick": null}}]},
    {"name": "two", "bars": 2, "progression": "p", "parts": {"arp": "a", "crash": "c"}}
  ]
})";

// Keeps only the note-on events of one instrument, in arrangement order, so tests can index the
// first, second and later notes.
std::vector<NoteEvent> Starts(const Arrangement& a, InstrumentId id) {
    std::vector<NoteEvent> out;
    for (const NoteEvent& e : a.events)
        if (e.instrument == id && e.on) out.push_back(e);
    return out;
}

TEST(Score, NoteNames) {
    int note = 0;
    EXPECT_TRUE(ParseNoteName("A4", note));
    EXPECT_EQ(note, 69);
    EXPECT_TRUE(ParseNoteName("C4", note));
    EXPECT_EQ(note, 60);
    EXPECT_TRUE(ParseNoteName("C#3", note));
    EXPECT_EQ(note, 49);
    EXPECT_TRUE(ParseNoteName("Bb2", note));
    EXPECT_EQ(note, 46);
    EXPECT_TRUE(ParseNoteName("C-1", note));
    EXPECT_EQ(note, 0);
    // The set covers an empty name, an unknown letter, a missing octave, a two-digit octave, a
    // lowercase letter, a sharp with no octave and an octave above the accepted range.
    for (const char* bad : {"", "H4", "A", "A44", "a4", "A#", "A9"}) EXPECT_FALSE(ParseNoteName(bad, note)) << bad;
}

TEST(Score, ArrangementPlacesNotesChordsAndFills) {
    Score score;
    std::string error;
    ASSERT_TRUE(ParseScore(kSmallScore, score, error)) << error;
    const Arrangement a = Arrange(score);

    // Kick: four per bar in bar 0; the fill silences it in bar 1 (a step is 125 ms, 1000 frames).
    const auto kicks = Starts(a, InstrumentId::Kick);
    ASSERT_EQ(kicks.size(), 4u);
    // Kick steps 0, 4, 8 and 12 of bar 0 fall on frames 0, 4000, 8000 and 12000; the fill's null
    // entry removes the kick from bar 1.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(kicks[i].frame, (long long)(i * 4000));
    // Accents are louder; the small humanising variation stays within 8 %.
    EXPECT_GT(kicks[0].velocity, kicks[1].velocity);
    EXPECT_GE(kicks[0].velocity, 0.92f);
    EXPECT_LE(kicks[1].velocity, 0.8f);
    // Together these bounds mean an unaccented 'x' lands between 0.736 and 0.8, so the humanising
    // only ever lowers a velocity.
    EXPECT_GE(kicks[1].velocity, 0.8f * 0.92f);
    EXPECT_EQ(Starts(a, InstrumentId::Snare).size(), 16u);
    // The 16-step roll fills bar 1, which starts at 2 s, or frame 16000.
    EXPECT_EQ(Starts(a, InstrumentId::Snare).front().frame, 16000);

    // Bass follows the chord: root up an octave, then a fifth above the root.
    const auto bass = Starts(a, InstrumentId::Bass);
    ASSERT_EQ(bass.size(), 4u);
    // A1 is 33, so R' gives 45 and R+7 gives 40; on the F1 chord (29) they give 41 and 36.
    EXPECT_EQ(bass[0].note, 33 + 12);
    EXPECT_EQ(bass[1].note, 33 + 7);
    EXPECT_EQ(bass[2].note, 29 + 12);  // bar 1 is on the F chord
    EXPECT_EQ(bass[3].note, 29 + 7);
    // Notes end at the next step that is not a hold.
    for (const NoteEvent& e : a.events) {
        if (e.instrument == InstrumentId::Bass && !e.on && e.note == 45) {
            // The R' note starts at step 2 (frame 2000) and ends at step 3 (frame 3000), which
            // shows that '.' is not a hold.
            EXPECT_EQ(e.frame, 3000);
        }
    }

    // The pad holds its whole chord for two bars and releases it at the section's end.
    const auto pad = Starts(a, InstrumentId::Pad);
    ASSERT_EQ(pad.size(), 3u);
    EXPECT_EQ(pad[0].note, 57);
    EXPECT_EQ(pad[2].note, 64);
    int padEnds = 0;
    for (const NoteEvent& e : a.events) {
        if (e.instrument == InstrumentId::Pad && !e.on) {
            // Frame 32000 is 4 s, the end of section one.
            EXPECT_EQ(e.frame, 32000);
            ++padEnds;
        }
    }
    EXPECT_EQ(padEnds, 3);

    // Tone indices past the voicing climb an octave.
    const auto arp = Starts(a, InstrumentId::Arp);
    ASSERT_GE(arp.size(), 4u);
    // Section two uses the A chord (A3 C4 E4); t3 is past the three tones, so it wraps to t0 an
    // octave up: 57 + 12 = 69.
    EXPECT_EQ(arp[3].note, 57 + 12);

    ASSERT_EQ(a.sections.size(), 2u);
    EXPECT_EQ(a.sections[1].start, 4.0);
    ASSERT_EQ(a.hits.size(), 2u);
    EXPECT_EQ(a.hits[0].what, "fill");
    EXPECT_EQ(a.hits[0].time, 2.0);
    EXPECT_EQ(a.hits[1].what, "crash");
    EXPECT_EQ(a.hits[1].time, 4.0);

    // Events are in time order with ends before starts at the same frame.
    for (size_t i = 1; i < a.events.size(); ++i) {
        ASSERT_LE(a.events[i - 1].frame, a.events[i].frame);
        if (a.events[i - 1].frame == a.events[i].frame) {
            // At a shared frame, a note-on directly before a note-off would break the rule that
            // ends come first.
            EXPECT_FALSE(a.events[i - 1].on && !a.events[i].on);
        }
    }

    const auto beats = nlohmann::json::parse(BeatsJson(score, a));
    EXPECT_EQ(beats["beats"].size(), 16u);
    // The 8 s at 0.5 s per beat gives 16 beats and 4 bars.
    EXPECT_EQ(beats["bars"].size(), 4u);
}

TEST(Score, MistakesAreReportedWithTheirPlace) {
    const auto fails = [](const std::string& edit, const std::string& from, const std::string& to) {
        std::string text = kSmallScore;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        Score score;
        std::string error;
        EXPECT_FALSE(ParseScore(text, score, error)) << edit;
        return error;
    };
    EXPECT_NE(fails("instrument", "\"kick\": \"k\"", "\"tuba\": \"k\"").find("sections[0].parts"), std::string::npos);
    EXPECT_NE(fails("pattern", "\"arp\": \"a\"", "\"arp\": \"nope\"").find("unknown pattern \"nope\""), std::string::npos);
    // The step index is zero-based: "Q7" is the second step of pattern a.
    EXPECT_NE(fails("note", "t0 t1", "t0 Q7").find("patterns.a step 1"), std::string::npos);
    EXPECT_NE(fails("length", "\"lengthSeconds\": 8", "\"lengthSeconds\": 7").find("longer than"), std::string::npos);
    // Bar 5 lies outside a two-bar section, and the error points at the second element of the
    // fill's bar range.
    EXPECT_NE(fails("fill bars", "\"bars\": [1, 1]", "\"bars\": [1, 5]").find("fills[0].bars[1]"), std::string::npos);
    EXPECT_NE(fails("bpm", "\"bpm\": 120", "\"bpm\": -5").find("bpm"), std::string::npos);
    EXPECT_NE(fails("progression", "\"progression\": \"p\"", "\"progression\": \"q\"").find("unknown progression"),
              std::string::npos);
    EXPECT_FALSE(fails("syntax", "\"bpm\": 120,", "\"bpm\": 120,,").empty());
    EXPECT_NE(fails("chord", "\"A3\", \"C4\"", "\"A3\", 60").find("expected a string"), std::string::npos);
}

}  // namespace
