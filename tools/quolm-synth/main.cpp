// quolm-synth: renders the sample production's soundtrack from its score.
//   quolm-synth SCORE.json OUTDIR [--quiet]
// Writes OUTDIR/soundtrack.ogg and OUTDIR/beats.json and prints the level of every bar.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/AudioFileWriter.h"
#include "quolm-synth/Arrangement.h"
#include "quolm-synth/Beats.h"
#include "quolm-synth/Score.h"
#include "quolm-synth/Song.h"
#include "quolm-synth/SynthMath.h"

// Exit codes are 2 for a usage error, 1 for any failure loading the score, creating the folder or
// writing the output, and 0 on success.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: quolm-synth SCORE.json OUTDIR [--quiet]\n");
        return 2;
    }
    // Only an exact "--quiet" as the third argument silences the report; anything else there or
    // after it is ignored.
    const bool quiet = argc > 3 && std::strcmp(argv[3], "--quiet") == 0;
    synth::Score score;
    std::string error;
    if (!synth::LoadScore(argv[1], score, error)) {
        std::fprintf(stderr, "quolm-synth: %s\n", error.c_str());
        return 1;
    }
    const std::filesystem::path folder = argv[2];
    std::error_code ec;
    // Given an error code, create_directories reports failure instead of throwing, and an existing
    // folder is not an error.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "quolm-synth: %s: %s\n", folder.string().c_str(), ec.message().c_str());
        return 1;
    }

    // The arrangement is built once and shared by the render, the level report and beats.json, so
    // all three agree on timing.
    const synth::Arrangement arrangement = synth::Arrange(score);
    const synth::Rendering rendering = synth::RenderSong(score, arrangement);
    if (!quiet) {
        std::fputs(synth::LevelReport(rendering, arrangement, score.BarSeconds()).c_str(), stdout);
        std::printf("instrument peaks (dBFS, before the master bus):");
        // An instrument that never sounded prints -240.
        for (int i = 0; i < synth::kInstrumentCount; ++i)
            std::printf(" %s %.1f", synth::InstrumentName(synth::InstrumentId(i)),
                        synth::GainToDb(rendering.instrumentPeak[i]));
        std::printf("\n");
    }

    const std::string music = (folder / "soundtrack.ogg").string();
    // The soundtrack is written before beats.json, so a failure writing beats.json leaves the ogg
    // already in place.
    if (!WriteOggVorbis(music, rendering.samples, rendering.sampleRate, 2, score.quality, error)) {
        std::fprintf(stderr, "quolm-synth: %s\n", error.c_str());
        return 1;
    }
    const std::string beats = synth::BeatsJson(score, arrangement);
    // The JSON text is copied into a byte vector for the atomic write.
    if (!WriteFileAtomically((folder / "beats.json").string(), std::vector<unsigned char>(beats.begin(), beats.end()), error)) {
        std::fprintf(stderr, "quolm-synth: %s\n", error.c_str());
        return 1;
    }
    if (!quiet) std::printf("wrote %s and %s\n", music.c_str(), (folder / "beats.json").string().c_str());
    return 0;
}
