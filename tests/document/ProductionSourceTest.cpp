/*
 * Checks BuildProjectFromSource, which turns JSON production source into a Project, against the
 * binary archive that Project::Exchange writes and reads. Store and LoadBytes go through a
 * PropertyArchive in each direction, so a built project is checked as the loader would see it.
 * ProjectToSource and FormatSource print a project back as source, and building that text again
 * must give identical bytes. BuildError checks that a failed build leaves no graphs and returns a
 * message naming the file, graph, operator or connection at fault.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <fstream>
#include <sstream>

#include "document/ArchiveCursor.h"
#include "document/CurveFunction.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/PropertyArchive.h"

namespace {

// Two connections feed Add's Value 1; their order fields, not their listing order, decide which
// source comes first. The source also covers an unknown shape code, "nan" as a value, and two
// empty tracks between the clips.
const char* kSource = R"({
  "music": "data/track.ogg",
  "graphs": [
    {"id": 9, "name": "main",
     "operators": [
       {"type": "Output", "id": 0, "name": "screen"},
       {"id": 4, "type": "Sin", "name": "wave", "pos": [10, -2.5],
        "values": {"Frequency": 0.1, "Offset": {"value": 0, "before": 2, "after": 3,
                   "keys": [{"time": 0, "value": 1}, {"time": 2, "value": 3, "shape": "hermite", "cp1": [0, -1]},
                            {"time": 5, "value": 0, "shape": 9}]}}},
       {"id": 5, "type": "Time"},
       {"id": 6, "type": "Add", "values": {"Value 2": "nan"}},
       {"id": 7, "type": "Graph", "values": {"Graph ID": -1}}
     ],
     "connections": [
       {"source": 5, "output": "FloatOut", "target": 6, "input": "Value 1", "order": 1},
       {"source": 4, "output": "FloatOut", "target": 6, "input": "Value 1", "order": 0},
       {"source": 6, "output": "FloatOut", "target": 0, "input": "In"}
     ]},
    {"id": 10, "name": "empty"}
  ],
  "tracks": [[{"name": "a", "graph": 9, "start": 0, "end": 20}], [], [],
             [{"name": "b", "graph": 10, "start": 5, "end": 6, "timeType": 1, "offsetSpan": 0.25, "upstreamLinkType": 2}]]
})";

std::vector<uint8_t> Store(Project& project) {
    PropertyArchive archive;
    // A writing cursor: Exchange stores the project into the archive.
    project.Exchange(ArchiveCursor(&archive.Root(), true));
    return archive.WriteToBytes();
}

void LoadBytes(Project& project, const std::vector<uint8_t>& bytes) {
    PropertyArchive archive;
    ASSERT_TRUE(archive.Read(bytes.data(), bytes.size()));
    project.Exchange(ArchiveCursor(&archive.Root(), false));
}

std::string BuildError(const std::string& text) {
    Project project;
    std::string error;
    EXPECT_FALSE(BuildProjectFromSource(text, "bad.json", project, error));
    // A failed build must not leave partial graphs behind.
    EXPECT_TRUE(project.graphs.empty());
    return error;
}

}  // namespace

TEST(ProductionSource, BuildsWhatTheLoaderReadsAndPrintsItBack) {
    Project built;
    std::string error;
    ASSERT_TRUE(BuildProjectFromSource(kSource, "demo.json", built, error)) << error;
    const auto bytes = Store(built);

    Project loaded;
    LoadBytes(loaded, bytes);
    ASSERT_EQ(loaded.graphs.size(), 2u);
    Graph& g = *loaded.graphs[0];
    EXPECT_EQ(g.id, 9);
    EXPECT_EQ(g.Output().customName, "screen");
    ASSERT_EQ(g.operators.size(), 6u);
    Operator& sin = *g.FindOperator(4);
    EXPECT_EQ(sin.typeName, "Sin");
    EXPECT_EQ(sin.position[1], -2.5f);
    // Offset, the only animated value in the source, is expected at input 4 of Sin.
    ASSERT_NE(sin.inputs[4].curve, nullptr);
    EXPECT_EQ(sin.inputs[4].curve->keys.size(), 3u);
    // An unknown shape code is kept as given.
    EXPECT_EQ(sin.inputs[4].curve->keys[2].shape, 9);
    EXPECT_EQ(sin.inputs[4].curve->keys[1].cp1[1], -1.0f);
    Operator& add = *g.FindOperator(6);
    ASSERT_EQ(add.inputs[0].sources.size(), 2u);
    // Sin is listed second but has order 0, so it is the first source.
    EXPECT_EQ(add.inputs[0].sources[0], &sin.outputs[0]);
    // The string "nan" becomes a NaN float.
    EXPECT_TRUE(std::isnan(static_cast<Float*>(add.inputs[1].function->GetValue())->value));
    // One past the highest operator id in the source, 7.
    EXPECT_EQ(g.nextId, 8);
    EXPECT_EQ(loaded.musicPath, "data/track.ogg");
    ASSERT_EQ(loaded.tracks[3].clips.size(), 1u);
    EXPECT_EQ(loaded.tracks[3].clips[0]->offsetSpan, 0.25f);

    // Printing and building again gives the same file.
    const std::string printed = FormatSource(ProjectToSource(loaded));
    Project rebuilt;
    ASSERT_TRUE(BuildProjectFromSource(printed, "printed.json", rebuilt, error)) << error << "\n" << printed;
    // Print-then-build reproduces the original bytes.
    EXPECT_EQ(Store(rebuilt), bytes);
    EXPECT_EQ(FormatSource(ProjectToSource(rebuilt)), printed);
    // Defaults are left out: the Time operator has no values, 0.1 prints as written.
    EXPECT_NE(printed.find(R"({"id":5,"type":"Time"})"), std::string::npos) << printed;
    EXPECT_NE(printed.find(R"("Frequency": 0.1,)"), std::string::npos) << printed;
}

TEST(ProductionSource, ErrorsNameTheFileGraphOperatorAndName) {
    // Unknown names get the closest known name as a suggestion.
    EXPECT_EQ(BuildError(R"({"graphs": [{"id": 3, "name": "intro", "operators": [{"id": 2, "type": "Sine"}]}]})"),
              "bad.json: graph 3 \"intro\": operator 2 (Sine): unknown operator type \"Sine\"; did you mean \"Sin\"?");
    EXPECT_EQ(BuildError(R"({"graphs": [{"id": 3, "name": "intro", "operators": [{"id": 2, "type": "Sin",
                             "values": {"Amplitud": 1}}]}]})"),
              "bad.json: graph 3 \"intro\": operator 2 (Sin): unknown property \"Amplitud\"; did you mean \"Amplitude\"?");
    EXPECT_EQ(BuildError(R"({"graphs": [{"id": 3, "name": "intro", "operators": [{"id": 2, "type": "Sin"}],
                             "connections": [{"source": 2, "output": "FloatOut", "target": 8, "input": "In"}]}]})"),
              "bad.json: graph 3 \"intro\": connection 2.FloatOut -> 8.In: no operator 8");
    EXPECT_EQ(BuildError(R"({"graphs": [{"id": 3, "name": "intro", "operators": [{"id": 2, "type": "Sin"}],
                             "connections": [{"source": 2, "output": "FloatOut", "target": 2, "input": "Valu"}]}]})"),
              "bad.json: graph 3 \"intro\": connection 2.FloatOut -> 2.Valu: operator 2 (Sin) has no input \"Valu\"");
    EXPECT_EQ(BuildError(R"({"graphs": [{"id": 3, "name": "intro", "operators": [{"id": 2, "type": "Sin"}],
                             "connections": [{"source": 2, "output": "Value", "target": 0, "input": "In"}]}]})"),
              "bad.json: graph 3 \"intro\": connection 2.Value -> 0.In: operator 2 (Sin) has no output \"Value\"");
    // Two Var operators feeding each other form a cycle.
    const std::string cycle = BuildError(R"({"graphs": [{"id": 3, "name": "intro",
        "operators": [{"id": 2, "type": "Var"}, {"id": 4, "type": "Var"}],
        "connections": [{"source": 2, "output": "FloatOut", "target": 4, "input": "Value"},
                        {"source": 4, "output": "FloatOut", "target": 2, "input": "Value"}]}]})");
    EXPECT_EQ(cycle, "bad.json: graph 3 \"intro\": connections form a cycle");
    EXPECT_NE(BuildError(R"({"graphs": [{"id": 3, "operators": [{"id": 2, "type": "Sin"}, {"id": 2, "type": "Time"}]}]})")
                  .find("operator id 2 is used twice"),
              std::string::npos);
    EXPECT_NE(BuildError(R"({"graphs": [{"id": 3}, {"id": 3}]})").find("graph id 3 is used twice"), std::string::npos);
    EXPECT_NE(BuildError(R"({"graphs": [{"name": "x"}]})").find("missing \"id\""), std::string::npos);
    EXPECT_NE(BuildError(R"({"grafs": []})").find("unknown key \"grafs\""), std::string::npos);
    EXPECT_NE(BuildError(R"({"graphs": [)").find("bad.json: not valid JSON"), std::string::npos);
    // The track and clip are named by their indexes.
    EXPECT_NE(BuildError(R"({"tracks": [[{"graph": 1, "start": "soon"}]]})").find("track 0: clip 0: \"start\" must be a number"),
              std::string::npos);
    EXPECT_NE(BuildError(R"({"graphs": [{"id": 1, "operators": [{"id": 2, "type": "Sin", "values": {"Value": {"keys": [
                 {"time": 2}, {"time": 1}]}}}]}]})")
                  .find("keys must be in ascending time"),
              std::string::npos);
    // A property with keys may not also take a connection.
    EXPECT_NE(BuildError(R"({"graphs": [{"id": 1, "operators": [{"id": 2, "type": "Time"}, {"id": 3, "type": "Sin",
                 "values": {"Value": {"keys": [{"time": 0}]}}}],
                 "connections": [{"source": 2, "output": "FloatOut", "target": 3, "input": "Value"}]}]})")
                  .find("animated and cannot also be connected"),
              std::string::npos);
}

TEST(ProductionSource, SampleProductionIsBuiltFromItsSource) {
    // The sample production source in the source tree.
    std::ifstream in(std::string(QUOLM_SOURCE_DIR) + "/demo.json");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    Project project;
    std::string error;
    ASSERT_TRUE(BuildProjectFromSource(text.str(), "demo.json", project, error)) << error;
    std::ifstream file(std::string(QUOLM_SOURCE_DIR) + "/demo.opr_b", std::ios::binary);
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The built archive must equal the stored demo.opr_b byte for byte; the message names the
    // command that rewrites it.
    EXPECT_EQ(Store(project), stored) << "demo.opr_b is out of date: quolm-tool build demo.json demo.opr_b";
}
