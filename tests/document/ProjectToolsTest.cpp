#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <iterator>
#include <fstream>
#include <string>

namespace {

struct ToolRun {
    int status;
    std::string out;
};

// Runs quolm-tool with stderr folded into the output.
ToolRun Tool(const std::string& args) {
    const std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-tool " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, {}};
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Temp(const char* name) { return std::string(QUOLM_BINARY_DIR) + "/" + name; }

}  // namespace

TEST(ProjectTools, TypesListsRegisteredThenMissing) {
    const ToolRun r = Tool("types");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("CameraShake CamShakeOp Value PosX,PosY\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Eval SceneEvalOp Render SceneOut\n"), std::string::npos);
    EXPECT_NE(r.out.find("Graph GraphOp Group Output\n"), std::string::npos);
    // Registered lines come before every missing line.
    const size_t firstMissing = r.out.find("missing ");
    EXPECT_LT(r.out.rfind("Graph GraphOp"), firstMissing);
    EXPECT_EQ(r.out.find("missing Sin\n"), std::string::npos);
}

TEST(ProjectTools, BuildProjectEvalAndTimeline) {
    const std::string source = std::string(QUOLM_SOURCE_DIR) + "/demo.json";
    const std::string built = Temp("tools_demo.opr_b"), printed = Temp("tools_demo.json"), again = Temp("tools_again.opr_b");
    ASSERT_EQ(Tool("build " + source + " " + built).status, 0);
    const ToolRun project = Tool("project " + built);
    ASSERT_EQ(project.status, 0) << project.out;
    std::ofstream(printed) << project.out;
    ASSERT_EQ(Tool("build " + printed + " " + again).status, 0);
    std::ifstream a(built, std::ios::binary), b(again, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));

    // Time operator: the time itself; shake state carries from one time to the next.
    EXPECT_EQ(Tool("eval " + built + " --graph 1 --operator 2 --time 0 2.5 -1").out, "0 0\n2.5 2.5\n-1 -1\n");
    const ToolRun shake = Tool("eval " + built + " --graph 1 --operator 7 --output PosY --time 1 1.016 1.033");
    EXPECT_EQ(shake.status, 0);
    EXPECT_EQ(shake.out.substr(0, 4), "1 0\n");
    EXPECT_EQ(Tool("eval " + built + " --graph 1 --operator 99 --time 0").status, 1);

    const ToolRun timeline = Tool("timeline " + built + " --time 0 19.5 20");
    EXPECT_EQ(timeline.out,
              "{\"time\":0.0,\"active\":[{\"graph\":1,\"local\":0.0},{\"graph\":2,\"local\":0.0}],"
              "\"evaluated\":[2,1],\"frame\":1}\n"
              "{\"time\":19.5,\"active\":[{\"graph\":1,\"local\":19.5},{\"graph\":3,\"local\":19.5}],"
              "\"evaluated\":[3,1],\"frame\":1}\n"
              "{\"time\":20.0,\"active\":[],\"evaluated\":[],\"frame\":null}\n");
}

TEST(ProjectTools, BuildErrorsAreReportedWithTheirPlace) {
    const std::string bad = Temp("tools_bad.json");
    std::ofstream(bad) << R"({"graphs": [{"id": 4, "name": "x", "operators": [{"id": 2, "type": "Cube2"}]}]})";
    const ToolRun r = Tool("build " + bad + " " + Temp("tools_bad.opr_b"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "build: " + bad + ": graph 4 \"x\": operator 0: unknown operator type \"Cube2\"\n");
}
