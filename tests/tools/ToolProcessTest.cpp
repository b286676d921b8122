// quolm-tool as a user runs it: help and version, and the strict exit codes of render, check and
// build, each a child process of the built tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "TestScratch.h"

namespace fs = std::filesystem;

namespace {

// The repository root, from a build-time macro. RunTool runs there when no folder is given, and
// ImageProduction copies its shaders, config.ini and a picture from it.
const fs::path kSource = QUOLM_SOURCE_DIR;

// One finished run. exitCode stays -1 when the process could not be started or did not end by
// exiting, so a check for 0, 1 or 2 cannot pass by accident.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Parent folders are created first, so a test can write into a scratch folder that does not exist
// yet.
void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs quolm-tool in a folder; standard output and standard error apart.
ToolRun RunTool(const std::string& arguments, const fs::path& folder = kSource) {
    // Every run sends standard error to this one scratch file and overwrites it, so run.err holds
    // only the latest run's text, and runs must not overlap.
    const fs::path err = fs::path(TestScratch()) / "tool-stderr.txt";
    // The shell changes into the folder first, so relative arguments such as demo.json resolve
    // there. Only standard error is redirected; standard output comes back through the pipe.
    const std::string command = "cd '" + folder.string() + "' && '" QUOLM_BINARY_DIR "/quolm-tool' " + arguments +
                                " 2>'" + err.string() + "'";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = pclose(pipe);
    // pclose returns a wait status. WEXITSTATUS is read only when WIFEXITED holds, and a run ended
    // by a signal is recorded as -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadAll(err);
    return run;
}

// A production folder with a copy of the engine's shaders (which a test may break), the
// repository's textures, and a picture of a shader and a texture drawn by a sprite.
class ImageProduction {
public:
    // remove_all clears what an earlier run left behind, because the symlink and copy_file calls
    // below fail when their target already exists.
    explicit ImageProduction(const std::string& name) : dir_(fs::path(TestScratch()) / name) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "data");
        // The shaders are copied, so BreakShader damages only this folder's copy. The textures are
        // linked instead and must never be written through this folder.
        fs::copy(kSource / "data/shaders", dir_ / "data/shaders", fs::copy_options::recursive);
        fs::create_directory_symlink(kSource / "data/textures", dir_ / "data/textures");
        fs::copy_file(kSource / "config.ini", dir_ / "config.ini");
        // Any picture of the repository's.
        fs::create_directories(dir_ / "media");
        // This takes the first .png the iterator yields, in no fixed order. If the folder has
        // none, media/picture.png is missing, and the render test asserts against that.
        for (const fs::directory_entry& e : fs::directory_iterator(kSource / "data/textures")) {
            if (e.path().extension() == ".png") {
                fs::copy_file(e.path(), dir_ / "media/picture.png");
                break;
            }
        }
    }

    const fs::path& Dir() const { return dir_; }

    // Builds demo.opr_b with the tool itself; the texture path as given.
    void Build(const std::string& texture) {
        // The texture path is spliced unescaped into Texture's Filepath. The graph sends the
        // plasma shader into Sprite's ImageIn and the texture into its Texture input, and the
        // sprite feeds the output; one track runs from 0 to 2.
        WriteFile(dir_ / "demo.json", R"({"graphs": [{"id": 1, "name": "main",
          "operators": [
            {"id": 4, "type": "ImageShader", "values": {"Filepath": "data/shaders/imageShaders/plasma.hlsl"}},
            {"id": 5, "type": "Sprite"},
            {"id": 6, "type": "Texture", "values": {"Filepath": ")" + texture + R"("}}],
          "connections": [
            {"source": 4, "output": "ImageOut", "target": 5, "input": "ImageIn"},
            {"source": 6, "output": "TexOut", "target": 5, "input": "Texture"},
            {"source": 5, "output": "ImageOut", "target": 0, "input": "In"}]}],
          "tracks": [[{"name": "show", "graph": 1, "start": 0, "end": 2, "timeType": 0, "upstreamLinkType": 2}]]})");
        // ASSERT_EQ in a void member returns only from this member, so the calling test goes on
        // after a failed build.
        const ToolRun built = RunTool("build demo.json demo.opr_b", dir_);
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }

    // Renders one 32x18 frame at time 0.5, inside the track's 0 to 2 span, into frames/ in the
    // production folder.
    ToolRun Render() { return RunTool("render demo.opr_b --time 0.5 --size 32x18 --out frames", dir_); }

    void BreakShader(const std::string& relative) {
        std::ofstream(dir_ / relative, std::ios::app) << "\nthis is not HLSL(\n";
    }

private:
    fs::path dir_;
};

}  // namespace

TEST(ToolProcess, HelpForTheToolAndEveryCommandOnStandardOutput) {
    for (const char* asked : {"--help", "-h", "help"}) {
        const ToolRun run = RunTool(asked);
        EXPECT_EQ(run.exitCode, 0) << asked;
        EXPECT_NE(run.out.find("usage: quolm-tool COMMAND"), std::string::npos) << asked;
        EXPECT_TRUE(run.err.empty()) << asked << ": " << run.err;
    }
    // Every command the overview lists has a description and its own help, asked either way.
    const std::string overview = RunTool("--help").out;
    // An overview command line is two spaces, a lower-case name, spaces, then a description. For a
    // line such as "\n  build  Builds it", group 1 is "build" and group 2 "Builds it". Option
    // lines start with "-" and never match.
    const std::regex commandLine(R"(\n  ([a-z]+) +(\S[^\n]*))");
    int commands = 0;
    for (auto it = std::sregex_iterator(overview.begin(), overview.end(), commandLine); it != std::sregex_iterator();
         ++it, ++commands) {
        const std::string name = (*it)[1];
        const ToolRun help = RunTool("help " + name), flag = RunTool(name + " --help");
        EXPECT_EQ(help.exitCode, 0) << name;
        // rfind at position 0 tests only a prefix, so the command's usage must begin its help.
        EXPECT_EQ(help.out.rfind("usage: quolm-tool " + name + " ", 0), 0u) << help.out;
        EXPECT_NE(help.out.find((*it)[2].str()), std::string::npos) << name << ": the overview's description";
        EXPECT_EQ(flag.exitCode, 0) << name;
        EXPECT_EQ(flag.out, help.out) << name;
    }
    // At least 16 commands must match, so an overview whose layout stops matching the pattern
    // fails here instead of passing with zero iterations.
    EXPECT_GE(commands, 16);
    // Options are listed with what they do.
    EXPECT_NE(RunTool("render -h").out.find("\n  --out DIR "), std::string::npos);

    const ToolRun version = RunTool("--version");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("quolm-tool [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << version.out;

    const ToolRun unknown = RunTool("help nosuch");
    // Exit code 2 marks wrong usage: an unknown command, no command at all, or a missing required
    // option.
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command 'nosuch'"), std::string::npos);
    EXPECT_EQ(RunTool("").exitCode, 2);

    // What is missing, then the usage.
    const ToolRun noOut = RunTool("render demo.opr_b --time 1");
    EXPECT_EQ(noOut.exitCode, 2);
    EXPECT_EQ(noOut.err.rfind("render: missing --out\nusage: quolm-tool render ", 0), 0u) << noOut.err;
}

TEST(ToolProcess, RenderFailsAfterWritingTheFramesWhenAShaderOrTextureFailed) {
    ImageProduction production("render-strict");
    ASSERT_TRUE(fs::exists(production.Dir() / "media/picture.png"));
    production.Build("media/picture.png");
    const ToolRun good = production.Render();
    EXPECT_EQ(good.exitCode, 0) << good.err;

    // The missing texture still builds, because Build asserts exit 0. Render must still write the
    // frame, exit 1, and count the failure on standard error.
    production.Build("media/missing.png");
    // The frames are cleared before each failing render, so the existence check proves that this
    // run wrote the frame.
    fs::remove_all(production.Dir() / "frames");
    const ToolRun missing = production.Render();
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(fs::exists(production.Dir() / "frames/frame_000000.png"));
    EXPECT_NE(missing.err.find("render: 1 shader or texture failure"), std::string::npos) << missing.err;

    // The build is rebuilt with the good picture, so the broken shader is the only failure.
    production.Build("media/picture.png");
    production.BreakShader("data/shaders/imageShaders/plasma.hlsl");
    fs::remove_all(production.Dir() / "frames");
    const ToolRun broken = production.Render();
    EXPECT_EQ(broken.exitCode, 1);
    EXPECT_TRUE(fs::exists(production.Dir() / "frames/frame_000000.png"));
}

TEST(ToolProcess, CheckCompilesEveryEngineShader) {
    ImageProduction production("check-engine-shaders");
    production.Build("media/picture.png");
    const ToolRun clean = RunTool("check", production.Dir());
    EXPECT_EQ(clean.out.find("engine shader"), std::string::npos) << clean.out;

    // A pass's shader no operator names.
    production.BreakShader("data/shaders/dof.hlsl");
    const ToolRun broken = RunTool("check", production.Dir());
    EXPECT_EQ(broken.exitCode, 1);
    // The line must hold the shader path, a two-letter token ending in "s", "=" and a word, then
    // the message.
    EXPECT_TRUE(std::regex_search(broken.out, std::regex("data/shaders/dof\\.hlsl [a-z]s=\\w+: engine shader does not compile: ")))
        << broken.out;
}

TEST(ToolProcess, BuildReportsEveryErrorByTheAuthorsIdsWithTheNearestName) {
    const fs::path dir = fs::path(TestScratch()) / "build-errors";
    // Operator 8 has a misspelt type and operator 9 a misspelt property, and one build must report
    // both.
    WriteFile(dir / "demo.json", R"({"graphs": [{"id": 1, "name": "main", "operators": [
        {"id": 2, "type": "Time"},
        {"id": 8, "name": "wobble", "type": "Sinn"},
        {"id": 9, "type": "Sin", "values": {"Amplitud": 2, "Phase": 1}}],
      "connections": [{"source": 8, "output": "FloatOut", "target": 9, "input": "Value"}]}]})");
    const ToolRun run = RunTool("build demo.json demo.opr_b", dir);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "demo.opr_b"));
    // Each error gives the graph and operator by the ids and names from the json, the type in
    // brackets, and the nearest known name. Only the first line carries the "build: " prefix.
    EXPECT_EQ(run.err,
              "build: demo.json: graph 1 \"main\": operator 8 \"wobble\" (Sinn): unknown operator type \"Sinn\"; "
              "did you mean \"Sin\"?\n"
              "demo.json: graph 1 \"main\": operator 9 (Sin): unknown property \"Amplitud\"; did you mean \"Amplitude\"?\n");
}

TEST(ToolProcess, TypesDescribesOneTypesInputsInOrderAndItsOutputs) {
    const ToolRun sin = RunTool("types Sin");
    EXPECT_EQ(sin.exitCode, 0);
    EXPECT_EQ(sin.out,
              "Sin (SinOp, Value)\n"
              "inputs:\n"
              "  Value                float = 0\n"
              "  Amplitude            float = 1\n"
              "  Frequency            float = 1\n"
              "  Phase                float = 0\n"
              "  Offset               float = 0\n"
              "outputs:\n"
              "  FloatOut             float\n");
    const ToolRun sprite = RunTool("types Sprite");
    EXPECT_EQ(sprite.exitCode, 0);
    EXPECT_TRUE(std::regex_search(sprite.out, std::regex("\n  Texture +image\n"))) << sprite.out;
    // "sinn" matches no type, so the command exits 1, yet the suggestion still finds "Sin".
    const ToolRun typo = RunTool("types sinn");
    EXPECT_EQ(typo.exitCode, 1);
    EXPECT_EQ(typo.err, "types: no operator type \"sinn\"; did you mean \"Sin\"?\n");
}
