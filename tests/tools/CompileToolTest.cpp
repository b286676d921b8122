/*
 * Runs the built quolm-tool binary as a child process and checks its two shader commands:
 * "compile", which prints the reflection of one HLSL entry point as JSON, and "shaders", which
 * compiles every entry point of a source tree into a mirrored output tree. RunTool is the only way
 * the tests reach the binary; it keeps just standard output and turns the process status into an
 * exit code. Inputs come from tests/data/shaders/hlsl under the source directory. Scratch files
 * and output folders go under the binary directory and are cleared first, so outputs from a
 * previous run cannot satisfy a check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

namespace {

// exitCode stays -1 when popen fails or the child does not exit normally, so such a run never
// matches an expected 0, 1 or 2.
struct ToolRun {
    int exitCode = -1;
    std::string out;
};

ToolRun RunTool(const std::string& arguments) {
    // Standard error goes to /dev/null, so out holds only what the tool prints on stdout; compile
    // errors are expected there too.
    std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-tool " + arguments + " 2>/dev/null";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    // If the pipe cannot be opened, the default ToolRun is returned: empty output and exit code
    // -1.
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    int status = pclose(pipe);
    // pclose returns a wait status, not the exit code; WEXITSTATUS is meaningful only when
    // WIFEXITED reports a normal exit.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The trailing slash lets callers append a bare file name.
const std::string kHlsl = std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/hlsl/";

TEST(CompileTool, PrintsReflectionAsJson) {
    ToolRun run = RunTool("compile " + kHlsl + "fullscreen.hlsl --stage ps --entry mainPS");
    // The exit code is asserted before parsing, so a failed compile shows the tool's text instead
    // of a JSON parse exception.
    ASSERT_EQ(run.exitCode, 0) << run.out;
    nlohmann::json j = nlohmann::json::parse(run.out);
    ASSERT_EQ(j["constantBuffers"].size(), 1u);
    const auto& cb = j["constantBuffers"][0];
    EXPECT_EQ(cb["slot"], 0);
    // One constant buffer at slot 0, 128 bytes. The last variable starts at 112, so it takes at
    // most the final 16 bytes.
    EXPECT_EQ(cb["size"], 128);
    const auto& vars = cb["variables"];
    ASSERT_EQ(vars.size(), 5u);
    EXPECT_EQ(vars[0], (nlohmann::json{{"name", "gIntensity"}, {"offset", 0}, {"size", 4}}));
    EXPECT_EQ(vars[1], (nlohmann::json{{"name", "gColor"}, {"offset", 16}, {"size", 12}}));
    EXPECT_EQ(vars[2]["offset"], 32);
    EXPECT_EQ(vars[3]["offset"], 48);
    EXPECT_EQ(vars[4]["offset"], 112);
    EXPECT_EQ(j["textures"][0]["name"], "gSource");
    EXPECT_EQ(j["samplers"][0]["slot"], 0);
    EXPECT_TRUE(j["uavs"].empty());
}

TEST(CompileTool, ComputeUavs) {
    ToolRun run = RunTool("compile " + kHlsl + "compute.hlsl --stage cs --entry mainCS");
    ASSERT_EQ(run.exitCode, 0) << run.out;
    nlohmann::json j = nlohmann::json::parse(run.out);
    // UAVs come in declaration order: a structured buffer with a 16-byte element stride, then a
    // texture.
    ASSERT_EQ(j["uavs"].size(), 2u);
    EXPECT_EQ(j["uavs"][0]["type"], "structuredBuffer");
    EXPECT_EQ(j["uavs"][0]["stride"], 16);
    EXPECT_EQ(j["uavs"][1]["type"], "texture");
}

TEST(CompileTool, CompileErrorPrintsTheMessageAndFails) {
    std::string path = std::string(QUOLM_BINARY_DIR) + "/broken_tool_test.hlsl";
    std::ofstream(path) << "float4 mainPS() : SV_Target {\n  return undefinedThing;\n}\n";
    ToolRun run = RunTool("compile " + path + " --stage ps --entry mainPS");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("undefinedThing"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(":2:"), std::string::npos) << run.out;

    // An unknown entry point and a missing file fail with 1, the same code as a compile error.
    EXPECT_EQ(RunTool("compile " + kHlsl + "fullscreen.hlsl --stage ps --entry nope").exitCode, 1);
    EXPECT_EQ(RunTool("compile /nonexistent.hlsl --stage ps --entry main").exitCode, 1);
    // An invalid --stage value exits with 2, which keeps a usage error apart from a compile
    // failure.
    EXPECT_EQ(RunTool("compile " + kHlsl + "fullscreen.hlsl --stage xx --entry mainPS").exitCode, 2);
}

}  // namespace

namespace {

TEST(ShadersTool, WritesEveryConventionalEntryAsSpirv) {
    // The production shaders (where programs registered by name live) with the test files in a
    // subfolder of their own, so the run compiles both.
    const std::string out = std::string(QUOLM_BINARY_DIR) + "/tool_binShaders";
    const std::string source = std::string(QUOLM_BINARY_DIR) + "/tool_shader_source";
    // Both trees are removed first, so outputs or copies left by an earlier run cannot satisfy the
    // existence checks below.
    std::filesystem::remove_all(out);
    std::filesystem::remove_all(source);
    std::filesystem::copy(std::string(QUOLM_SOURCE_DIR) + "/data/shaders", source,
                          std::filesystem::copy_options::recursive);
    // The test shaders land in source/tests, so their outputs are expected under out/tests.
    std::filesystem::copy(kHlsl, source + "/tests", std::filesystem::copy_options::recursive);
    ToolRun run = RunTool("shaders --source " + source + " --out " + out);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Each output name is the file stem, the entry name and a stage extension: fullscreen.hlsl
    // with mainVS gives fullscreenmainVS.vs.
    for (const char* name : {"fullscreenmainVS.vs", "fullscreenmainPS.ps", "computemainCS.cs", "tessellationmainHS.hs",
                             "tessellationmainDS.ds", "spritesmainGS.gs"}) {
        std::ifstream file(out + "/tests/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        uint32_t magic = 0;
        file.read(reinterpret_cast<char*>(&magic), 4);
        // Each file must begin with the SPIR-V magic word, read here in host byte order.
        EXPECT_EQ(magic, 0x07230203u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(out + "/tests/commonmainPS.ps"));  // an include, no entries
    // A production shader compiles to the top level of the output tree, next to the tests folder.
    EXPECT_TRUE(std::filesystem::exists(out + "/gbufferPS.ps"));
}

TEST(ShadersTool, ABrokenShaderFailsTheRunButNotTheOthers) {
    const std::string dir = std::string(QUOLM_BINARY_DIR) + "/tool_broken_src";
    const std::string out = std::string(QUOLM_BINARY_DIR) + "/tool_broken_bin";
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(dir + "/sub");
    std::ofstream(dir + "/sub/good.hlsl") << "float4 mainPS() : SV_Target { return 1; }\n";
    std::ofstream(dir + "/bad.hlsl") << "float4 mainPS() : SV_Target { return nope; }\n";
    ToolRun run = RunTool("shaders --source " + dir + " --out " + out);
    // bad.hlsl makes the run exit with 1 and print its error. good.hlsl, in a subfolder, is still
    // compiled, so one failure does not stop the walk, and the subfolder is mirrored in the
    // output.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find("nope"), std::string::npos) << run.out;
    EXPECT_TRUE(std::filesystem::exists(out + "/sub/goodmainPS.ps"));
}

}  // namespace
