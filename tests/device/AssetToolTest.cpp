/*
 * Runs the built quolm-tool binary on files written into a scratch folder. It checks the JSON
 * output and exit codes of the texture, mesh and lwo commands, including how the tool reports
 * broken or missing input.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include <nlohmann/json.hpp>

#include "AssetTestFiles.h"

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Merges stderr into the captured output with 2>&1 so error messages can be matched. exitCode
// stays -1 if popen fails or the tool does not exit normally.
ToolRun RunTool(const std::string& arguments) {
    const std::string command = std::string(QUOLM_BINARY_DIR) + "/quolm-tool " + arguments + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(AssetTool, TextureDescribesOrExplains) {
    ScratchFolder folder;
    DdsSpec cube;
    cube.width = 8;
    cube.height = 8;
    cube.mipCount = 4;
    cube.extended = true;
    cube.dxgiFormat = 78;  // BC3 sRGB
    cube.miscFlag = 0x4;
    // Data size: the 8x8 level is 2x2 blocks of 16 bytes (64), and the 4x4, 2x2 and 1x1 levels are
    // one block each (16 * 3). This repeats for the six faces that miscFlag 0x4 announces.
    WriteBytes(folder.File("sky.dds"), EncodeDds(cube, std::vector<uint8_t>(6 * (64 + 16 * 3))));
    ToolRun run = RunTool("texture " + folder.File("sky.dds"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "{\"format\":463620,\"width\":8,\"height\":8,\"mips\":4,\"arraySize\":6}\n");

    PngSpec png;
    png.width = 5;
    png.height = 3;
    // 5 x 3 pixels of three 8-bit RGB samples, all set to 9.
    png.samples.assign(5 * 3 * 3, 9);
    WriteBytes(folder.File("small.png"), EncodePng(png));
    run = RunTool("texture " + folder.File("small.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto json = nlohmann::json::parse(run.output);
    EXPECT_EQ(json["format"], 0x10204);
    EXPECT_EQ(json["mips"], 3);

    // The magic followed by two bytes, far short of a header.
    WriteBytes(folder.File("broken.dds"), {'D', 'D', 'S', ' ', 1, 2});
    run = RunTool("texture " + folder.File("broken.dds"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("not a DDS file"), std::string::npos) << run.output;
}

TEST(AssetTool, MeshAndLwoListTheirContents) {
    ScratchFolder folder;
    std::ofstream(folder.File("quad.obj")) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
    ToolRun run = RunTool("mesh " + folder.File("quad.obj"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto parts = nlohmann::json::parse(run.output);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]["vertices"], 4);
    EXPECT_EQ(parts[0]["indices"], 6);
    EXPECT_EQ(parts[0]["indexBits"], 16);
    EXPECT_EQ(parts[0]["matrix"].size(), 16u);
    // none.obj is never written, so the tool must fail on a missing file.
    EXPECT_EQ(RunTool("mesh " + folder.File("none.obj")).exitCode, 1);

    // Chunk order: tag names first, then the points, the one face, its surface tag (index 0 into
    // TAGS), and the surface that tag names.
    LwoBuilder lwo;
    lwo.Tags({"Default"});
    lwo.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
    lwo.Faces({{0, 1, 2}});
    lwo.PolygonTags("SURF", {0});
    lwo.Surface("Default", 0.5f);
    WriteBytes(folder.File("tri.lwo"), lwo.File());
    run = RunTool("lwo " + folder.File("tri.lwo"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto object = nlohmann::json::parse(run.output);
    EXPECT_EQ(object["layers"][0]["points"], 3);
    EXPECT_EQ(object["layers"][0]["polygons"], 1);
    EXPECT_EQ(object["surfaces"][0]["name"], "Default");

    run = RunTool("lwo " + folder.File("none.lwo"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("File not found!"), std::string::npos);
}
