/*
 * Runs the built quolm-tool program through popen and checks its output and exit status for the
 * types, build, project, eval and timeline commands. Tool builds a shell command under
 * QUOLM_BINARY_DIR, either folding standard error into the output or discarding it. It reads the
 * pipe to the end and turns the wait status into an exit code. The build test turns the demo
 * source into a binary, prints it back as a project, rebuilds that printout and compares the
 * bytes. It then looks operators up by name in the JSON source to evaluate them.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// status is the program's exit code, or -1 if the pipe could not open or the program did not exit
// normally.
struct ToolRun {
    int status;
    std::string out;
};

// Runs quolm-tool with stderr folded into the output, or left out.
ToolRun Tool(const std::string& args, bool withErrors = true) {
    const std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-tool " + args + (withErrors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // A program killed by a signal has no exit code, so it is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Scratch files go into the build directory under fixed names, so each run overwrites the last.
std::string Temp(const char* name) { return std::string(QUOLM_BINARY_DIR) + "/" + name; }

}  // namespace

// Expects the registered types, one per line, to come before any "missing" lines, and expects Sin
// not to be listed as missing.
TEST(ProjectTools, TypesListsRegisteredThenMissing) {
    const ToolRun r = Tool("types");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("CameraShake CamShakeOp Value PosX,PosY\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Eval SceneEvalOp Render SceneOut\n"), std::string::npos);
    EXPECT_NE(r.out.find("Graph GraphOp Group Output\n"), std::string::npos);
    // Registered lines come before every missing line.
    const size_t firstMissing = r.out.find("missing ");
    // If there is no missing line at all, firstMissing is npos and the ordering check still
    // passes.
    EXPECT_LT(r.out.rfind("Graph GraphOp"), firstMissing);
    EXPECT_EQ(r.out.find("missing Sin\n"), std::string::npos);
}

// Id of the operator called `op` in the graph called `graph` of the sample production's source.
std::string OperatorOf(const nlohmann::json& source, const std::string& graph, const std::string& op, int& graphId) {
    // value() gives "" for entries without a name, so unnamed graphs or operators never match.
    // When nothing matches, graphId becomes -1 and the string "-1", which the ASSERT_GT checks
    // below catch.
    for (const auto& g : source["graphs"])
        if (g.value("name", "") == graph)
            for (const auto& o : g["operators"])
                if (o.value("name", "") == op) {
                    graphId = g["id"].get<int>();
                    return std::to_string(o["id"].get<int>());
                }
    graphId = -1;
    return "-1";
}

TEST(ProjectTools, BuildProjectEvalAndTimeline) {
    const std::string source = std::string(QUOLM_SOURCE_DIR) + "/demo.json";
    const std::string built = Temp("tools_demo.opr_b"), printed = Temp("tools_demo.json"), again = Temp("tools_again.opr_b");
    ASSERT_EQ(Tool("build " + source + " " + built).status, 0);
    const ToolRun project = Tool("project " + built);
    ASSERT_EQ(project.status, 0) << project.out;
    // The printed project is saved as JSON and built again; equal binaries show that printing and
    // building lose nothing between them.
    std::ofstream(printed) << project.out;
    ASSERT_EQ(Tool("build " + printed + " " + again).status, 0);
    std::ifstream a(built, std::ios::binary), b(again, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));

    const nlohmann::json demo = nlohmann::json::parse(std::ifstream(source));
    int clockGraph = 0, shakeGraph = 0, fadeGraph = 0;
    const std::string clock = OperatorOf(demo, "intro", "clock", clockGraph);
    const std::string shake = OperatorOf(demo, "climax", "shake", shakeGraph);
    const std::string fade = OperatorOf(demo, "master", "fade", fadeGraph);
    ASSERT_GT(clockGraph, 0);
    ASSERT_GT(shakeGraph, 0);
    ASSERT_GT(fadeGraph, 0);
    // Standard error is dropped here, so out holds only the time and value pairs.
    auto eval = [&](int graph, const std::string& op, const std::string& rest) {
        return Tool("eval " + built + " --graph " + std::to_string(graph) + " --operator " + op + " " + rest, false);
    };
    // Time operator: the time itself; shake state carries from one time to the next.
    EXPECT_EQ(eval(clockGraph, clock, "--time 0 2.5 -1").out, "0 0\n2.5 2.5\n-1 -1\n");
    const ToolRun shaking = eval(shakeGraph, shake, "--output PosY --time 1 1.016 1.033");
    EXPECT_EQ(shaking.status, 0);
    // Only the first line, time 1 with PosY 0, is pinned; later values depend on the shake state
    // carried between times.
    EXPECT_EQ(shaking.out.substr(0, 4), "1 0\n");
    // The picture fades in from black and out to black at the end.
    EXPECT_EQ(eval(fadeGraph, fade, "--time 0 64 128").out, "0 0\n64 1\n128 0\n");
    // An operator id that is not in the graph makes eval exit with status 1.
    EXPECT_EQ(eval(clockGraph, "99", "--time 0").status, 1);

    // Title card over the master grade over the first section; the end card over the last; then
    // nothing. Texture notices go to standard error, which is left out here.
    const ToolRun timeline = Tool("timeline " + built + " --time 0 5 127.9 128", false);
    // There is one JSON line per requested time. At 128 nothing is active, nothing is evaluated
    // and frame is null.
    EXPECT_EQ(timeline.out,
              "{\"time\":0.0,\"active\":[{\"graph\":1,\"local\":0.0},{\"graph\":10,\"local\":0.0}],"
              "\"evaluated\":[1],\"frame\":1}\n"
              "{\"time\":5.0,\"active\":[{\"graph\":2,\"local\":5.0},{\"graph\":1,\"local\":5.0},{\"graph\":10,\"local\":5.0}],"
              "\"evaluated\":[2],\"frame\":2}\n"
              "{\"time\":127.9,\"active\":[{\"graph\":3,\"local\":127.9},{\"graph\":1,\"local\":127.9},{\"graph\":17,\"local\":127.9}],"
              "\"evaluated\":[3],\"frame\":3}\n"
              "{\"time\":128.0,\"active\":[],\"evaluated\":[],\"frame\":null}\n");
}

TEST(ProjectTools, BuildErrorsAreReportedWithTheirPlace) {
    const std::string bad = Temp("tools_bad.json");
    std::ofstream(bad) << R"({"graphs": [{"id": 4, "name": "x", "operators": [{"id": 2, "type": "Cube2"}]}]})";
    const ToolRun r = Tool("build " + bad + " " + Temp("tools_bad.opr_b"));
    EXPECT_EQ(r.status, 1);
    // The message names the file, the graph id and name, and the operator id and type, and offers
    // the closest known type.
    EXPECT_EQ(r.out, "build: " + bad + ": graph 4 \"x\": operator 2 (Cube2): unknown operator type \"Cube2\"; did you mean \"Cube\"?\n");
}
