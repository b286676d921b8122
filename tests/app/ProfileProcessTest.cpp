// The player's --profile run: a small lit production played headless for a few frames.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "TestScratch.h"
#include "app/CommandLine.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/ProjectFile.h"

namespace fs = std::filesystem;

namespace {

// Time feeds a Sin that sizes a cube twice (two pulls per frame, nothing is cached), lit by a
// directional light through the light pass and tone mapping.
const char* kProduction = R"({
  "graphs": [{"id": 1, "name": "profiled",
    "operators": [{"id": 2, "type": "Time"}, {"id": 3, "type": "Sin", "values": {"Offset": 1.5}},
                  {"id": 4, "type": "Cube"}, {"id": 5, "type": "DirLight"}, {"id": 6, "type": "LightPass"},
                  {"id": 7, "type": "ToneMapping"}],
    "connections": [{"source": 2, "output": "FloatOut", "target": 3, "input": "Value"},
                    {"source": 3, "output": "FloatOut", "target": 4, "input": "Size.X"},
                    {"source": 3, "output": "FloatOut", "target": 4, "input": "Size.Y"},
                    {"source": 4, "output": "OutScene", "target": 5, "input": "InScene"},
                    {"source": 5, "output": "OutScene", "target": 6, "input": "SceneIn"},
                    {"source": 6, "output": "ImageOut", "target": 7, "input": "ImageIn"},
                    {"source": 7, "output": "ImageOut", "target": 0, "input": "In"}]}],
  "tracks": [[{"name": "main", "graph": 1, "start": 0, "end": 10, "timeType": 0, "upstreamLinkType": 2}]]})";

// Builds a scratch folder holding a 64 x 36 config.ini with vsync off, a link to the source tree's
// data folder and demo.opr_b built from kProduction; Play runs the built player headless inside
// it.
struct ProfiledProduction {
    fs::path root;
    ProfiledProduction() {
        root = fs::path(TestScratch()) / "profiled";
        // Clearing the folder first matters because create_directory_symlink throws if the link
        // from an earlier run is still there, and a stale profile.json could otherwise pass as
        // new.
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "config.ini") << "width 64\nheight 36\nvsync 0\n";
        fs::create_directory_symlink(fs::path(QUOLM_SOURCE_DIR) / "data", root / "data");
        Project project;
        std::string error;
        EXPECT_TRUE(BuildProjectFromSource(kProduction, "profiled.json", project, error)) << error;
        EXPECT_TRUE(SaveProjectFile((root / "demo.opr_b").string(), project, error)) << error;
    }
    // Exit status; standard error in errors.
    int Play(const std::string& arguments, std::string& errors) const {
        // The order of the redirections matters: 2>&1 first points standard error at the pipe,
        // then >/dev/null drops standard output, so the pipe carries only standard error.
        const std::string command = "cd '" + root.string() + "' && '" QUOLM_BINARY_DIR "/quolm' --headless " +
                                    arguments + " 2>&1 >/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return -1;
        std::array<char, 512> buffer;
        errors.clear();
        while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) errors.append(buffer.data(), n);
        const int status = pclose(pipe);
        // Gives -1 when the process did not exit normally, for example when a signal ended it, as
        // well as when popen fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace

TEST(ProfileProcess, JsonCountsEveryEvaluationOfThePlayedFrames) {
    ProfiledProduction production;
    std::string errors;
    const fs::path out = production.root / "profile.json";
    // Four frames, with the profile written to profile.json in the folder.
    ASSERT_EQ(production.Play("--frames 4 --profile " + out.string(), errors), 0) << errors;
    // The table goes to standard error as well.
    EXPECT_NE(errors.find("Frame time: median"), std::string::npos) << errors;
    EXPECT_NE(errors.find("LightPass"), std::string::npos);

    std::ifstream file(out);
    ASSERT_TRUE(file) << "no JSON written";
    const nlohmann::json profile = nlohmann::json::parse(file);
    // The settings section repeats the values from config.ini and the --headless flag.
    EXPECT_EQ(profile["settings"]["width"], 64);
    EXPECT_EQ(profile["settings"]["height"], 36);
    EXPECT_EQ(profile["settings"]["headless"], true);

    const auto& frames = profile["frames"];
    EXPECT_EQ(frames["count"], 4);  // the loading phase is not a frame
    EXPECT_GT(frames["medianMs"].get<double>(), 0.0);
    // The median, p95, p99 and worst frame times must not decrease.
    EXPECT_LE(frames["medianMs"].get<double>(), frames["p95Ms"].get<double>());
    EXPECT_LE(frames["p95Ms"].get<double>(), frames["p99Ms"].get<double>());
    EXPECT_LE(frames["p99Ms"].get<double>(), frames["worstMs"].get<double>());

    // Frames x occurrences: Time and Sin are pulled twice a frame; the warm-up is not counted.
    const std::map<std::string, int> expected = {{"Output", 4}, {"ToneMapping", 4}, {"LightPass", 4}, {"DirLight", 4},
                                                 {"Cube", 4},   {"Sin", 8},         {"Time", 8}};
    std::map<std::string, int> counts;
    for (const auto& op : profile["operators"]) {
        // One entry per operator type is expected; if a type appeared twice, the later count would
        // replace the earlier one.
        counts[op["type"]] = op["count"];
        for (const char* key : {"cpuSelfMs", "cpuInclusiveMs", "gpuMs", "gpuInclusiveMs"})
            EXPECT_GE(op[key].get<double>(), 0.0) << op["type"] << " " << key;
        // Self time is part of inclusive time; the 1e-6 allows for rounding.
        EXPECT_LE(op["cpuSelfMs"].get<double>(), op["cpuInclusiveMs"].get<double>() + 1e-6) << op["type"];
    }
    EXPECT_EQ(counts, expected);

    std::map<std::string, int> passes;
    for (const auto& pass : profile["passes"]) {
        passes[pass["name"]] = pass["count"];
        EXPECT_GE(pass["cpuSelfMs"].get<double>(), 0.0);
        EXPECT_GE(pass["gpuMs"].get<double>(), 0.0);
    }
    // Each named pass runs once per frame, so four times.
    for (const char* name : {"G-buffer", "Directional lights", "Post: ToneMapping"}) EXPECT_EQ(passes[name], 4) << name;
    // GPU figures are checked only when the run could time the GPU; every one of the four frames
    // is then either read or dropped.
    if (profile["gpu"]["timed"] == true) {
        EXPECT_EQ(profile["gpu"]["framesRead"].get<int>() + profile["gpu"]["framesDropped"].get<int>(), 4);
        double gpu = 0.0;
        for (const auto& pass : profile["passes"]) gpu += pass["gpuMs"].get<double>();
        EXPECT_GT(gpu, 0.0) << "no GPU time measured in any pass";
    }
}

TEST(ProfileProcess, AnUnwritableFileEndsTheRunBeforePlaying) {
    ProfiledProduction production;
    std::string errors;
    // An unwritable path makes the run exit with 1.
    EXPECT_EQ(production.Play("--frames 4 --profile /nonexistent-folder/profile.json", errors), 1);
    EXPECT_NE(errors.find("cannot write /nonexistent-folder/profile.json"), std::string::npos) << errors;
    // No frame-time table means no frame was played.
    EXPECT_EQ(errors.find("Frame time"), std::string::npos);
}

TEST(ProfileProcess, TheFileIsOptional) {
    // The program name is added as argv[0]; the const_cast only fits the char** signature.
    auto parse = [](std::vector<const char*> args) {
        args.insert(args.begin(), "quolm");
        return ParseCommandLine(int(args.size()), const_cast<char**>(args.data()));
    };
    // When another option follows --profile, no path is taken and the flag stays on.
    CommandLine line = parse({"--profile", "--frames", "2"});
    EXPECT_TRUE(line.valid);
    EXPECT_TRUE(line.profile);
    EXPECT_TRUE(line.profilePath.empty());
    EXPECT_EQ(line.frameLimit, 2);
    line = parse({"--frames", "2", "--profile", "out.json", "--headless"});
    EXPECT_TRUE(line.valid);
    EXPECT_EQ(line.profilePath, "out.json");
    EXPECT_TRUE(line.headless);
    // --profile as the last argument is valid and has no path.
    line = parse({"--profile"});
    EXPECT_TRUE(line.valid && line.profile && line.profilePath.empty());
    // With no arguments, profiling is off.
    EXPECT_FALSE(parse({}).profile);
}
