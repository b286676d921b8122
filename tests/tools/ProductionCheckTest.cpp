/*
 * Tests CheckProduction, which inspects a production folder, and the quolm-tool "check" command
 * that runs it. Production builds a scratch folder: the repository's shaders and textures
 * symlinked, config.ini copied, and a WAV, PNG, OBJ and depth recording generated. Build must come
 * first; a test may then change the PropertyArchive through Operator, Connect or raw ArchiveCursor
 * calls; Write then stores demo.opr_b, and only after that does Check run. CheckWith applies that
 * order with a damage callback. Most tests compare the report's problem lines, joined by Lines,
 * with exact expected text. The last tests run the binary itself through popen.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "TestScratch.h"
#include "app/OperatorFiles.h"
#include "ProductionCheck.h"
#include "document/ArchiveCursor.h"
#include "document/Project.h"
#include "document/ProductionSource.h"
#include "document/PropertyArchive.h"
#include "graph/OperatorRegistry.h"
#include "image/DepthRecording.h"
#include "platform/ImageWriters.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Repository root; the sample production, config.ini, shaders and textures are read from here.
const fs::path kSource = QUOLM_SOURCE_DIR;

// Parent folders are created as needed. Binary mode and std::string's length let content with NUL
// bytes, like the zero-filled recording below, be written in full.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// 16-bit mono PCM at 8 kHz.
std::string Wav(double seconds) {
    // Truncates to whole frames at 2 bytes each: 2.0 s gives 16000 frames and 32000 data bytes.
    const uint32_t frames = uint32_t(seconds * 8000), data = frames * 2;
    std::string w;
    // Little-endian writers, as RIFF stores its integers.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { w += char(v); w += char(v >> 8); };
    w += "RIFF";
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk,
    // the 8-byte data header and the samples.
    u32(36 + data);
    w += "WAVEfmt ";
    // fmt chunk: length 16, format 1 (PCM), 1 channel, 8000 Hz, 16000 bytes per second (8000 × 2),
    // 2-byte frames, 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    w += "data";
    u32(data);
    // A sawtooth from -10000 to 9500 repeating every 40 frames, which is 200 Hz at 8 kHz.
    for (uint32_t i = 0; i < frames; ++i) u16(uint16_t(int16_t((i % 40) * 500 - 10000)));
    return w;
}

// Two graphs: an image chain (plasma shader, sprite, texture, mesh, depth recording) shown for
// 2 s over the length of the music, and a value graph.
Json CleanSource() {
    // Target 0 with input "In" is the graph's output terminal. "show" covers 0–2 s, matching the 2
    // s of music written by Production, and the 0 → 1 Amplitude keys span the same 2 s.
    return Json::parse(R"({
      "music": "media/music.wav",
      "graphs": [
        {"id": 1, "name": "main",
         "operators": [
           {"id": 2, "type": "Time"},
           {"id": 3, "type": "Sin", "values": {"Amplitude": {"value": 0, "keys": [{"time": 0, "value": 0}, {"time": 2, "value": 1}]}}},
           {"id": 4, "type": "ImageShader", "values": {"Filepath": "data/shaders/imageShaders/plasma.hlsl"}},
           {"id": 5, "type": "Sprite"},
           {"id": 6, "type": "Texture", "values": {"Filepath": "media/stripes.png"}},
           {"id": 7, "type": "Add"},
           {"id": 8, "type": "Mesh", "values": {"Filepath": "media/triangle.obj"}},
           {"id": 9, "type": "XEDDepth", "values": {"File": "media/depth.xed"}}
         ],
         "connections": [
           {"source": 2, "output": "FloatOut", "target": 3, "input": "Value"},
           {"source": 3, "output": "FloatOut", "target": 7, "input": "Value 1"},
           {"source": 7, "output": "FloatOut", "target": 5, "input": "Position.X"},
           {"source": 4, "output": "ImageOut", "target": 5, "input": "ImageIn"},
           {"source": 6, "output": "TexOut", "target": 5, "input": "Texture"},
           {"source": 5, "output": "ImageOut", "target": 0, "input": "In"}
         ]},
        {"id": 2, "name": "values",
         "operators": [{"id": 2, "type": "Time"}],
         "connections": [{"source": 2, "output": "FloatOut", "target": 0, "input": "In"}]}
      ],
      "tracks": [[{"name": "show", "graph": 1, "start": 0, "end": 2, "timeType": 0, "upstreamLinkType": 2}],
                 [{"name": "clock", "graph": 2, "start": 0, "end": 1.5, "timeType": 0, "upstreamLinkType": 2}]]
    })");
}

// A production folder of its own: the repository's shaders and textures, small media files and a
// project built from a source, whose archive a test may damage before it is written.
class Production {
public:
    // The folder is removed first, so no file from an earlier run of the same test name survives.
    // The symlinks let shader compilation read the repository files without copying them.
    explicit Production(const std::string& name) : dir_(fs::path(TestScratch()) / name) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        fs::create_directory_symlink(kSource / "data/shaders", dir_ / "data/shaders");
        fs::create_directory_symlink(kSource / "data/textures", dir_ / "data/textures");
        fs::copy_file(kSource / "config.ini", dir_ / "config.ini");
        WriteFile(dir_ / "media/music.wav", Wav(2.0));
        std::vector<uint8_t> pixels(8 * 8 * 4);
        // Each pixel's four bytes are all 0 or all 255, alternating per pixel: transparent black
        // next to opaque white. The row stride is 8 × 4 = 32 bytes.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i / 4 % 2) * 255);
        std::string error;
        EXPECT_TRUE(WritePngRgba8((dir_ / "media/stripes.png").string(), {pixels.data(), 8, 8, 32}, error)) << error;
        WriteFile(dir_ / "media/triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        const std::vector<uint8_t> depth = MakeSyntheticDepthRecording(2);
        WriteFile(dir_ / "media/depth.xed", std::string(depth.begin(), depth.end()));
    }

    const fs::path& Dir() const { return dir_; }

    // Builds the project from the source into the archive (not yet written).
    void Build(const Json& source) {
        // archive_ is replaced on every Build, so building again discards any damage made to the
        // previous archive.
        Project project;
        std::string error;
        ASSERT_TRUE(BuildProjectFromSource(source.dump(), "source.json", project, error)) << error;
        archive_ = std::make_unique<PropertyArchive>();
        project.Exchange(ArchiveCursor(&archive_->Root(), true));
    }

    // The stored node of an operator (by list position, terminals being 0 and 1).
    ArchiveCursor Operator(int graph, int position) {
        // The ids in CleanSource's main graph equal their positions, so Operator(0, 3) is Sin.
        return ArchiveCursor(archive_->Root().Child("graph", graph, false)->Child("operator", position, false), true);
    }
    ArchiveCursor Clip(int track, int clip) {
        return ArchiveCursor(archive_->Root().Child("track", track, false)->Child("trackSpan", clip, false), true);
    }
    // Adds a stored connection record to an operator's node.
    void Connect(int graph, int position, int32_t source, std::string output, int32_t target, std::string input) {
        // The new record goes at index CountIndexed("connection"), after the existing ones, so
        // records the tests address by index keep their positions.
        ArchiveCursor op = Operator(graph, position);
        Connection c;
        c.sourceId = source;
        c.sourcePropertyName = std::move(output);
        c.targetId = target;
        c.targetPropertyName = std::move(input);
        Graph::ExchangeConnection(c, op.Child("connection", op.CountIndexed("connection")));
    }

    void Write() {
        const std::vector<uint8_t> bytes = archive_->WriteToBytes();
        // WriteToBytes signals failure by returning no bytes; LastError explains why.
        ASSERT_FALSE(bytes.empty()) << archive_->LastError();
        WriteFile(dir_ / "demo.opr_b", std::string(bytes.begin(), bytes.end()));
    }

    CheckReport Check() const {
        // CheckProduction takes no folder and reads the current directory, so Check switches into
        // dir_ and restores the previous directory afterwards.
        const fs::path here = fs::current_path();
        fs::current_path(dir_);
        CheckReport report = CheckProduction();
        fs::current_path(here);
        return report;
    }

private:
    fs::path dir_;
    std::unique_ptr<PropertyArchive> archive_;
};

// Every line ends in a newline, so a clean report gives "" and one problem gives exactly that line
// plus "\n".
std::string Lines(const CheckReport& report) {
    std::string text;
    for (const std::string& line : report.problems) text += line + "\n";
    return text;
}

// Builds the clean production, lets the test damage it, and checks.
template <typename Damage>
CheckReport CheckWith(const std::string& name, Damage damage, Json source = CleanSource()) {
    // Damage runs after Build and before Write, so it can change the archive through the cursors
    // or replace files in Dir().
    Production production(name);
    production.Build(source);
    damage(production);
    production.Write();
    return production.Check();
}

CheckReport CheckSource(const std::string& name, const Json& source) {
    return CheckWith(name, [](Production&) {}, source);
}

// Passes only when the report holds exactly one problem, equal to line.
void ExpectOnly(const CheckReport& report, const std::string& line) {
    EXPECT_EQ(Lines(report), line + "\n");
}

// Operators by list position in graph "main": 2 Time, 3 Sin, 4 ImageShader, 5 Sprite, 6 Texture,
// 7 Add, 8 Mesh, 9 XEDDepth (ids equal positions).
Json& MainOperator(Json& source, int id) { return source["graphs"][0]["operators"][size_t(id - 2)]; }

// status stays -1 when popen fails or the child does not exit normally.
struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun Tool(const std::string& args) {
    // Standard error is discarded, so out holds the report and summary the tool prints on stdout.
    const std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-tool " + args + " 2>/dev/null";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status; the exit code is taken from it only for a normal exit.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(ProductionCheck, CleanFolderPasses) {
    const CheckReport report = CheckSource("clean", CleanSource());
    EXPECT_EQ(Lines(report), "");
    EXPECT_EQ(report.graphs, 2);
    // Each graph also counts its two terminals: main has 2 + 8 operators and values has 2 + 1, 13
    // in all.
    EXPECT_EQ(report.operators, 2 + 8 + 2 + 1);
    // Project, config, music, texture, mesh, recording, two operator shaders and engine files.
    EXPECT_GT(report.files, 8);
    // The 32-character prefix ends at the first digit of "13 operators", so the file count that
    // follows is left free.
    EXPECT_EQ(report.Summary().substr(0, 32), "check: 0 problems in 2 graphs, 1");
}

TEST(ProductionCheck, StructureFaultsNameTheirGraphAndOperator) {
    // An operator type the player does not know: left out, its links not reported again.
    ExpectOnly(CheckWith("unregistered",
                         [](Production& p) {
                             std::string type = "Sine";
                             // Position 3 is Sin; "Sine" is not a registered type.
                             p.Operator(0, 3).ExchangeString("type", type);
                         }),
               "graph main / operator 3 Sine: unregistered operator type; the operator is left out");
    // A name from a damaged file stays on its line.
    ExpectOnly(CheckWith("control-characters",
                         [](Production& p) {
                             std::string type = "Si\nne";
                             // The newline comes back escaped as \x0a, so the problem stays on one
                             // line.
                             p.Operator(0, 3).ExchangeString("type", type);
                         }),
               "graph main / operator 3 Si\\x0ane: unregistered operator type; the operator is left out");

    // Connection records that do not resolve (stored with their target).
    ExpectOnly(CheckWith("no-output",
                         [](Production& p) {
                             std::string name = "Out";
                             // Sin's first stored connection is the one from Time, because
                             // connection records are stored with their target.
                             p.Operator(0, 3).Child("connection", 0).ExchangeString("sourceProp", name);
                         }),
               "graph main / operator 3 Sin: input \"Value\": operator 2 Time has no output \"Out\"");
    ExpectOnly(CheckWith("no-input",
                         [](Production& p) {
                             std::string name = "Valve";
                             p.Operator(0, 3).Child("connection", 0).ExchangeString("targetProp", name);
                         }),
               "graph main / operator 3 Sin: connection 2.\"FloatOut\" -> 3.\"Valve\": no input \"Valve\"");
    ExpectOnly(CheckWith("no-source",
                         [](Production& p) {
                             int32_t id = 42;
                             // Operator 42 does not exist in the main graph.
                             p.Operator(0, 3).Child("connection", 0).ExchangeInt32("source", id);
                         }),
               "graph main / operator 3 Sin: input \"Value\": connected from operator 42, which does not exist");
    // A float into an image input.
    ExpectOnly(CheckWith("mismatch", [](Production& p) { p.Connect(0, 6, 2, "FloatOut", 6, "Filepath"); }),
               "graph main / operator 6 Texture: input \"Filepath\" (Text) is connected to operator 2 Time output "
               "\"FloatOut\" (Float)");

    // Sin -> Add -> Sin.
    ExpectOnly(CheckWith("cycle", [](Production& p) { p.Connect(0, 3, 7, "FloatOut", 3, "Phase"); }),
               "graph main / operator 3 Sin: connections form a cycle through operators 3, 7; the player ignores them");
    // A connection from an operator's own output into one of its inputs is a cycle of one.
    ExpectOnly(CheckWith("self", [](Production& p) { p.Connect(0, 7, 7, "FloatOut", 7, "Value 2"); }),
               "graph main / operator 7 Add: connections form a cycle through operators 7; the player ignores them");

    // The animated "Amplitude" also connected: its curve can never play.
    ExpectOnly(CheckWith("curve", [](Production& p) { p.Connect(0, 3, 2, "FloatOut", 3, "Amplitude"); }),
               "graph main / operator 3 Sin: input \"Amplitude\" is animated and connected; the curve is never used");

    // A second connection into an input that reads one.
    ExpectOnly(CheckWith("two-sources", [](Production& p) { p.Connect(0, 5, 2, "FloatOut", 5, "Position.X"); }),
               "graph main / operator 5 Sprite: input \"Position.X\" has 2 connections but reads only the one from "
               "operator 7 Add; the others are never evaluated");

    // Two operators with one id: connections reach only the first.
    ExpectOnly(CheckWith("duplicate-id",
                         [](Production& p) {
                             int32_t id = 7;
                             // Mesh at position 8 takes Add's id 7. The report is filed under the
                             // later operator, position 8, while the name it prints is the one
                             // connections reach.
                             p.Operator(0, 8).ExchangeInt32("id", id);
                         }),
               "graph main / operator 7 Mesh: operator id 7 is used twice; connections reach only the first");
}

// Inputs that take several connections evaluate them all: nothing to report there, while a
// required file left empty on the same operator still is. The cloth's mesh file counts only for
// its "Mesh" type.
TEST(ProductionCheck, SeveralAttractorsAndCollidersAreNoFaultButAnEmptyRequiredFileIs) {
    Json source = CleanSource();
    Json& ops = source["graphs"][0]["operators"];
    Json& links = source["graphs"][0]["connections"];
    ops.push_back({{"id", 10}, {"type", "ClothMesh"}, {"values", {{"Mesh path", "media/triangle.obj"}}}});
    ops.push_back({{"id", 11}, {"type", "Cloth"}, {"values", {{"Mesh path", "media/missing.obj"}}}});
    // Ids 12–14 are attractors, connected to Mesh 8, ClothMesh 10 and Cloth 11. Ids 15–16 are
    // colliders, connected only to 10 and 11. Every one of these inputs accepts several sources.
    for (int id : {12, 13, 14, 15, 16}) {
        const bool attractor = id < 15;
        ops.push_back({{"id", id}, {"type", attractor ? "Attractor" : "Collider"}});
        for (int target : {8, 10, 11}) {
            if (target == 8 && !attractor) continue;
            links.push_back({{"source", id}, {"output", "SceneOut"}, {"target", target},
                             {"input", attractor ? "Attractors" : "Colliders"}});
        }
    }
    // Cloth names a missing file but nothing is reported, since with its default mesh type the
    // path is not read.
    EXPECT_EQ(Lines(CheckSource("several-sources", source)), "");

    // ops[8] and ops[9] are ids 10 and 11, placed after the eight original operators. With Mesh
    // Type 1, Cloth's path counts and its missing file is reported.
    ops[8]["values"]["Mesh path"] = "";
    ops[9]["values"]["Mesh Type"] = 1;
    EXPECT_EQ(Lines(CheckSource("several-sources-empty-file", source)),
              "graph main / operator 10 ClothMesh: no file in \"Mesh path\"; the operator draws nothing\n"
              "graph main / operator 11 Cloth: mesh media/missing.obj: file not found\n");
}

TEST(ProductionCheck, TimelineFaults) {
    // A gap between clips, a clip naming no graph, a graph shown with nothing at its output.
    Json source = CleanSource();
    // Graph 9 does not exist, and "backwards" ends where it starts. Track 1's "empty" clip still
    // counts as active from 0 to 1 s. "ghost" does not count as active, so the only uncovered span
    // is 1.0–1.25 s.
    source["tracks"][0] = Json::parse(R"([{"name": "a", "graph": 1, "start": 0, "end": 0.5, "upstreamLinkType": 2},
                                          {"name": "b", "graph": 1, "start": 1.25, "end": 2, "upstreamLinkType": 2},
                                          {"name": "ghost", "graph": 9, "start": 0.5, "end": 1.25},
                                          {"name": "backwards", "graph": 2, "start": 1, "end": 1}])");
    source["tracks"][1] = Json::parse(R"([{"name": "empty", "graph": 3, "start": 0, "end": 1}])");
    // Graph 3 has no operators or connections, so nothing reaches its output terminal.
    source["graphs"].push_back(Json::parse(R"({"id": 3, "name": "empty"})"));
    EXPECT_EQ(Lines(CheckSource("timeline", source)),
              "timeline track 0 clip \"ghost\": graph 9 does not exist; the clip shows nothing\n"
              "timeline track 0 clip \"backwards\": ends at 1.0 s, not after its start at 1.0 s; the clip is never active\n"
              "timeline: no active clip from 1.0 s to 1.25 s\n"
              "graph empty / operator 0 Output: nothing is connected to \"In\"; the graph's clips show nothing\n");

    // Music longer than the clips: the player would stop before the music ends.
    Production longer("music-longer");
    // Three seconds of music against clips that end at 2 s; the file is replaced before Build,
    // which does not touch media.
    WriteFile(longer.Dir() / "media/music.wav", Wav(3.0));
    longer.Build(CleanSource());
    longer.Write();
    ExpectOnly(longer.Check(), "timeline: no active clip from 2.0 s to 3.0 s (the end of the music)");

    // A clip after the music's end never plays.
    source = CleanSource();
    // A clip starting exactly at the music's 2.0 s end counts as never playing.
    source["tracks"][1].push_back(Json::parse(R"({"name": "late", "graph": 2, "start": 2, "end": 4})"));
    ExpectOnly(CheckSource("after-music", source),
               "timeline track 1 clip \"late\": starts at 2.0 s, when the music has ended (2.0 s); the clip never plays");

    // Without music the end is the last clip's; a clip starting late leaves the beginning empty.
    source = CleanSource();
    // With no music the end is the last clip's end. Moving "clock" to 0.25 s and "show" to 0.5 s
    // leaves only 0–0.25 s uncovered.
    source["music"] = "";
    source["tracks"][1][0]["start"] = 0.25;
    source["tracks"][0][0]["start"] = 0.5;
    ExpectOnly(CheckSource("late-start", source), "timeline: no active clip from 0.0 s to 0.25 s");
}

TEST(ProductionCheck, FileFaultsNameTheOperatorThatReadsThem) {
    Json source = CleanSource();
    MainOperator(source, 4)["values"]["Filepath"] = "data/shaders/imageShaders/nothing.hlsl";
    ExpectOnly(CheckSource("shader-missing", source),
               "graph main / operator 4 ImageShader: shader data/shaders/imageShaders/nothing.hlsl: file not found");

    // A shader that compiles, but without the vertex entry point the operator builds.
    Production pixelOnly("shader-entry");
    // The file has only a pixel entry, but the Sprite also builds a vertex entry "VS". Only the
    // report prefix is pinned, because the compiler's text follows it.
    WriteFile(pixelOnly.Dir() / "media/flat.hlsl", "float4 PS(float4 p : SV_Position) : SV_Target { return 1; }\n");
    source = CleanSource();
    MainOperator(source, 5)["values"]["Shader path"] = "media/flat.hlsl";
    pixelOnly.Build(source);
    pixelOnly.Write();
    const CheckReport entry = pixelOnly.Check();
    ASSERT_EQ(entry.problems.size(), 1u) << Lines(entry);
    EXPECT_EQ(entry.problems[0].rfind("graph main / operator 5 Sprite: shader media/flat.hlsl vs=VS: ", 0), 0u)
        << entry.problems[0];

    // The same file with a syntax error in code both stages share: one line for both.
    Production broken("shader-syntax");
    // The syntax error sits in a function both stages share, and the single report lists both
    // stages as vs=VS,ps=PS.
    WriteFile(broken.Dir() / "media/broken.hlsl",
              "float4 Shared( { return 1; }\nfloat4 VS() : SV_Position { return 0; }\nfloat4 PS() : SV_Target { return 1; }\n");
    MainOperator(source, 5)["values"]["Shader path"] = "media/broken.hlsl";
    broken.Build(source);
    broken.Write();
    const CheckReport syntax = broken.Check();
    ASSERT_EQ(syntax.problems.size(), 1u) << Lines(syntax);
    EXPECT_EQ(syntax.problems[0].rfind("graph main / operator 5 Sprite: shader media/broken.hlsl vs=VS,ps=PS: ", 0), 0u)
        << syntax.problems[0];

    // Damaged media: each through the player's own loader.
    const CheckReport media = CheckWith("media", [](Production& p) {
        // A PNG signature followed by junk; OBJ text with no vertices or faces; a recording of
        // zero bytes; a WAV with only a RIFF header.
        WriteFile(p.Dir() / "media/stripes.png", "\x89PNG\r\n\x1a\nnot really");
        WriteFile(p.Dir() / "media/triangle.obj", "this is not a mesh\n");
        WriteFile(p.Dir() / "media/depth.xed", std::string(1000, '\0'));
        WriteFile(p.Dir() / "media/music.wav", "RIFF....WAVE");
    });
    const std::string lines = Lines(media);
    EXPECT_EQ(lines.rfind("music media/music.wav: ", 0), 0u) << lines;
    // The music's name appears once: searching from offset 20, past the first line's start, must
    // find no second mention.
    EXPECT_EQ(lines.find("music.wav: ", 20), std::string::npos) << lines;
    EXPECT_NE(lines.find("graph main / operator 6 Texture: texture media/stripes.png: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("graph main / operator 8 Mesh: mesh media/triangle.obj: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("graph main / operator 9 XEDDepth: depth recording media/depth.xed: "), std::string::npos)
        << lines;
    // One line for each damaged file: four in all.
    EXPECT_EQ(media.problems.size(), 4u) << lines;

    // Missing files, a LightWave object that is not one, a procedural mesh whose entry points come
    // from its own inputs.
    source = CleanSource();
    // OutputCube.dds exists only under data/textures, and the report points this out.
    MainOperator(source, 6)["values"]["Filepath"] = "OutputCube.dds";
    // The values graph gets an LWO reading an OBJ file, a ProcMesh whose GS entry comes from its
    // own input, and a PointGrid with no shader.
    source["graphs"][1]["operators"] = Json::parse(R"([
        {"id": 2, "type": "Time"},
        {"id": 3, "type": "LWO", "values": {"Filepath": "media/triangle.obj"}},
        {"id": 4, "type": "ProcMesh", "values": {"VSGSPS Filepath": "data/shaders/procmesh_example.hlsl",
                                                  "CS Filepath": "data/shaders/procmesh_example_cs.hlsl",
                                                  "GS Entry Point": "Expand"}},
        {"id": 5, "type": "PointGrid"}])");
    const CheckReport more = CheckSource("more", source);
    // Problems come in graph order: main first, then values.
    ASSERT_EQ(more.problems.size(), 4u) << Lines(more);
    // Texture paths are taken as given, not under the texture folder.
    EXPECT_EQ(more.problems[0], "graph main / operator 6 Texture: texture OutputCube.dds: file not found (the path is used "
                                "as given; data/textures/OutputCube.dds exists)");
    EXPECT_EQ(more.problems[1].rfind("graph values / operator 3 LWO: LightWave object media/triangle.obj: Wrong file type!", 0), 0u)
        << more.problems[1];
    EXPECT_EQ(more.problems[2].rfind("graph values / operator 4 ProcMesh: shader data/shaders/procmesh_example.hlsl gs=Expand: ", 0), 0u)
        << more.problems[2];
    EXPECT_EQ(more.problems[3], "graph values / operator 5 PointGrid: no file in \"Shader\"; the operator draws nothing");
}

TEST(ProductionCheck, ConfigValuesThePlayerWouldNotUse) {
    const CheckReport report = CheckWith("config", [](Production& p) {
        // Settings are name/value pairs, several on a line, and lines are numbered from 1. "height
        // 720" and "fullscreen 1" are accepted, so they produce no lines.
        WriteFile(p.Dir() / "config.ini", "width 0 height 720 vsync yes fullscreen 1\nwidht 640\n");
    });
    EXPECT_EQ(Lines(report),
              "config.ini:1: width 0 is outside 1..16384, keeping 1920\n"
              "config.ini:1: vsync yes is not 0 or 1, keeping 1\n"
              "config.ini:2: unknown setting 'widht' ignored\n");
}

TEST(ProductionCheck, DamagedProjectFileIsOneProblem) {
    Production production("damaged");
    production.Build(CleanSource());
    production.Write();
    std::ifstream in(production.Dir() / "demo.opr_b", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Cut to half the file, then to 3 bytes; each cut must give exactly one "damaged project file"
    // line.
    for (size_t cut : {bytes.size() / 2, size_t(3)}) {
        WriteFile(production.Dir() / "demo.opr_b", bytes.substr(0, cut));
        const CheckReport report = production.Check();
        ASSERT_EQ(report.problems.size(), 1u) << Lines(report);
        EXPECT_EQ(report.problems[0].rfind("demo.opr_b: damaged project file (", 0), 0u) << report.problems[0];
    }
    fs::remove(production.Dir() / "demo.opr_b");
    // A missing project file gets its own message instead of the damaged-file one.
    ExpectOnly(production.Check(), "demo.opr_b: cannot open the project file");
}

TEST(ProductionCheck, ProjectFileMustBeWhatItsSourceBuilds) {
    Production production("source");
    production.Build(CleanSource());
    production.Write();
    // With demo.json beside it, the project must equal what that source builds. An unchanged
    // source passes.
    WriteFile(production.Dir() / "demo.json", CleanSource().dump());
    EXPECT_EQ(Lines(production.Check()), "");

    Json edited = CleanSource();
    // Any value change in the source makes the stored project stale, and the check names the
    // rebuild command.
    MainOperator(edited, 3)["values"]["Frequency"] = 3;
    WriteFile(production.Dir() / "demo.json", edited.dump());
    ExpectOnly(production.Check(),
               "demo.opr_b: not what demo.json builds; rebuild it with quolm-tool build demo.json demo.opr_b");

    // An invalid source is reported against demo.json itself, with a suggested type name, instead
    // of as a mismatch.
    MainOperator(edited, 3)["type"] = "Sine";
    WriteFile(production.Dir() / "demo.json", edited.dump());
    ExpectOnly(production.Check(),
               "demo.json: graph 1 \"main\": operator 3 (Sine): unknown operator type \"Sine\"; did you mean \"Sin\"?");
}

TEST(ProductionCheck, BinaryShaderModeLooksForCompiledStages) {
    Production production("binary");
    production.Build(CleanSource());
    production.Write();
    // Once data/binShaders exists, operators are checked against compiled files named stem + stage
    // + extension, for example plasmaVS.vs.
    fs::create_directories(production.Dir() / "data/binShaders/imageShaders");
    WriteFile(production.Dir() / "data/binShaders/imageShaders/plasmaVS.vs", "not spir-v at all....");
    const std::string lines = Lines(production.Check());
    EXPECT_NE(lines.find("graph main / operator 4 ImageShader: compiled shader data/binShaders/imageShaders/plasmaVS.vs: "
                         "not SPIR-V\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("graph main / operator 4 ImageShader: compiled shader data/binShaders/imageShaders/plasmaPS.ps: "
                         "file not found\n"),
              std::string::npos);
    // Engine shaders such as bloom are looked up among the compiled files too.
    EXPECT_NE(lines.find("compiled shader data/binShaders/bloom"), std::string::npos);
}

// Every input that the operators mark as naming a file is known to the check.
TEST(ProductionCheck, KnowsEveryFileInputOfTheRegisteredTypes) {
    // The union of the four flags that mark an input as naming a file.
    constexpr int32_t kPathFlags =
        PropertyFlags::TexturePath | PropertyFlags::ShaderPath | PropertyFlags::MeshPath | PropertyFlags::FilePath;
    // The check runs both ways. Every flagged input of every registered type must appear in
    // OperatorFileInputs; every table entry must name a registered type and an input that exists.
    for (const auto& [type, factory] : OperatorRegistry::Entries()) {
        std::unique_ptr<Operator> op = factory->Create();
        for (const Property& input : op->inputs) {
            if (!(input.flags & kPathFlags)) continue;
            const auto& table = OperatorFileInputs();
            EXPECT_TRUE(std::any_of(table.begin(), table.end(),
                                    [&](const OperatorFileInput& use) { return type == use.type && input.name == use.input; }))
                << type << " \"" << input.name << "\"";
        }
    }
    for (const OperatorFileInput& use : OperatorFileInputs()) {
        std::unique_ptr<Operator> op = OperatorRegistry::Create(use.type);
        ASSERT_TRUE(op) << use.type;
        EXPECT_TRUE(op->FindInput(use.input)) << use.type << " \"" << use.input << "\"";
    }
}

TEST(ProductionCheck, SampleProductionPasses) {
    const ToolRun sample = Tool("check " + kSource.string());
    // The repository's own production must report zero problems and exit with 0.
    EXPECT_EQ(sample.status, 0) << sample.out;
    EXPECT_EQ(sample.out.rfind("check: 0 problems in ", 0), 0u) << sample.out;
}

TEST(ProductionCheck, ToolChecksAFolder) {
    Production production("tool");
    const std::string project = (production.Dir() / "demo.opr_b").string();
    // The folder from the Production constructor supplies shaders and config; the project is built
    // from docs/image_chain.json by the tool itself.
    ASSERT_EQ(Tool("build " + (kSource / "docs/image_chain.json").string() + " " + project).status, 0);
    const ToolRun clean = Tool("check " + production.Dir().string());
    EXPECT_EQ(clean.status, 0) << clean.out;
    EXPECT_EQ(clean.out.rfind("check: 0 problems in 1 graph, 10 operators, ", 0), 0u) << clean.out;

    // The bytes are not a project archive, so nothing loads.
    WriteFile(production.Dir() / "demo.opr_b", "\xa3\xa1\xa2\xa0 and then nothing sensible");
    const ToolRun damaged = Tool("check " + production.Dir().string());
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.out.rfind("demo.opr_b: damaged project file (", 0), 0u) << damaged.out;
    // After the one problem line, the summary counts no graphs or operators and uses the singular
    // "problem".
    EXPECT_EQ(damaged.out.substr(damaged.out.find('\n') + 1, 41), "check: 1 problem in 0 graphs, 0 operators") << damaged.out;
    // A folder that does not exist also makes the command exit with 1.
    EXPECT_EQ(Tool("check " + (production.Dir() / "nowhere").string()).status, 1);
}
