/*
 * Loads the bundled demo project and checks its timeline against the soundtrack. The fixture's
 * SetUp gathers every clip from every track into a flat list and records the latest clip end. Both
 * tests read that list: one samples the timeline for gaps, the other checks that clip edges fall
 * on musical bars. The project file, the beat file and the music path are all resolved under
 * QUOLM_SOURCE_DIR.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/ProjectFile.h"
#include "document/Project.h"

namespace {

std::string SourcePath(const char* name) { return std::string(QUOLM_SOURCE_DIR) + "/" + name; }

struct SampleProduction : ::testing::Test {
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadProjectFile(SourcePath("demo.opr_b"), project, error)) << error;
        for (const Track& track : project.tracks)
            for (const auto& clip : track.clips) clips.push_back(clip.get());
        ASSERT_FALSE(clips.empty());
        // The production's length is taken as the largest clip end, not as the end of the last
        // track.
        for (const Clip* clip : clips) end = std::max(end, clip->end);
    }
    // Counts a moment as covered only if an active clip also names a graph the project actually
    // has.
    bool Active(float t) const {
        for (const Clip* clip : clips)
            if (clip->IsActive(t) && project.FindGraph(clip->graphId)) return true;
        return false;
    }
    Project project;
    std::vector<const Clip*> clips;
    float end = 0.0f;
};

}  // namespace

TEST_F(SampleProduction, SomeClipShowsAGraphAtEveryMomentUntilTheEnd) {
    EXPECT_EQ(end, 128.0f);
    // A step of 0.125 is a power of two, so t accumulates exactly: 1024 samples from 0 to 127.875
    // with no rounding drift.
    for (float t = 0.0f; t < end; t += 0.125f) ASSERT_TRUE(Active(t)) << "nothing shown at " << t << " s";
    // At exactly 128 s nothing may show, so the clip that ends there must no longer count as
    // active.
    EXPECT_FALSE(Active(end));
    EXPECT_EQ(project.musicPath, "data/music/soundtrack.ogg");
}

TEST_F(SampleProduction, EveryClipStartsAndEndsOnABarOfTheMusic) {
    // The soundtrack's own bar times when they have been exported, else its 120 BPM 4/4 grid.
    std::vector<double> bars;
    std::ifstream beats(SourcePath("data/music/beats.json"));
    if (beats) {
        // Passing no callback with exceptions off makes a malformed file give a discarded value
        // rather than throw.
        const nlohmann::json grid = nlohmann::json::parse(beats, nullptr, false);
        ASSERT_FALSE(grid.is_discarded()) << "data/music/beats.json does not parse";
        for (const auto& bar : grid.value("bars", nlohmann::json::array())) bars.push_back(bar.get<double>());
        ASSERT_FALSE(bars.empty());
        if (bars.back() < end) bars.push_back(end);  // the last bar's end closes the production
    } else {
        // At 120 BPM in 4/4, a bar is 2 s, so k = 0..64 gives bars 0, 2, …, 128.
        for (int k = 0; k <= 64; ++k) bars.push_back(2.0 * k);
    }
    auto onBar = [&](float t) {
        for (double bar : bars)
            if (std::fabs(bar - t) < 1e-3) return true;
        return false;
    };
    for (const Clip* clip : clips) {
        EXPECT_TRUE(onBar(clip->start)) << "\"" << clip->name << "\" starts at " << clip->start;
        EXPECT_TRUE(onBar(clip->end)) << "\"" << clip->name << "\" ends at " << clip->end;
    }
}
