// The player refusing a folder it cannot play, and what its start-up prints and keeps.
#include <gtest/gtest.h>

#include "TestScratch.h"
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/ProjectFile.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

long Lines(const std::string& text) { return long(std::count(text.begin(), text.end(), '\n')); }

// A fresh folder; with a production, a one-second one (no music) and the real shaders.
struct StartupFolder {
    fs::path root;
    std::string out, err;

    explicit StartupFolder(const std::string& name, bool withProduction) {
        root = fs::path(TestScratch()) / name;
        fs::remove_all(root);
        fs::create_directories(root);
        if (!withProduction) return;
        std::ofstream(root / "config.ini") << "width 64\nheight 36\nvsync 0\n";
        fs::create_directory_symlink(fs::path(QUOLM_SOURCE_DIR) / "data", root / "data");
        Project project;
        project.Initialise();
        project.tracks[0].clips[0]->end = 1.0f;
        std::string error;
        EXPECT_TRUE(SaveProjectFile((root / "demo.opr_b").string(), project, error)) << error;
    }

    // The player's exit code; its standard output and error are kept in out and err.
    int Play(const std::string& arguments) {
        const std::string command = "cd '" + root.string() + "' && '" QUOLM_BINARY_DIR "/quolm' --headless " +
                                    arguments + " >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        out = ReadText(root / "stdout.txt");
        err = ReadText(root / "stderr.txt");
        fs::remove(root / "stdout.txt");
        fs::remove(root / "stderr.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void WriteSource() {
        Project project;
        std::string error;
        ASSERT_TRUE(LoadProjectFile((root / "demo.opr_b").string(), project, error)) << error;
        std::ofstream(root / "demo.json") << FormatSource(ProjectToSource(project));
    }

    // Moves a file's time of writing, so that which of two files is older does not depend on timing.
    void Age(const std::string& file, int seconds) {
        fs::last_write_time(root / file, fs::last_write_time(root / file) - std::chrono::seconds(seconds));
    }
};

}  // namespace

// Every refusal is one "quolm: " line on standard error, exit 1, before any start-up output, and
// leaves nothing behind.
TEST(StartupProcess, FoldersThatCannotBePlayedAreRefusedInOneLine) {
    StartupFolder empty("startup_empty", false);
    EXPECT_EQ(empty.Play(""), 1);
    EXPECT_EQ(empty.err, "quolm: no production: demo.opr_b not found in " + empty.root.string() +
                             " (run quolm in a production's folder)\n");
    EXPECT_EQ(empty.out, "");
    EXPECT_FALSE(fs::exists(empty.root / "quolm.log"));

    StartupFolder truncated("startup_truncated", true);
    const std::string whole = ReadText(truncated.root / "demo.opr_b");
    std::ofstream(truncated.root / "demo.opr_b", std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(truncated.Play("--frames 1"), 1);
    EXPECT_EQ(truncated.err.rfind("quolm: demo.opr_b is damaged (", 0), 0u) << truncated.err;
    EXPECT_EQ(Lines(truncated.err), 1) << truncated.err;

    StartupFolder stale("startup_stale", true);
    stale.WriteSource();
    stale.Age("demo.opr_b", 60);
    EXPECT_EQ(stale.Play("--frames 1"), 1);
    EXPECT_EQ(stale.err,
              "quolm: demo.opr_b is older than demo.json: rebuild it with 'quolm-tool build demo.json demo.opr_b' "
              "or play with --build\n");
    // Without the project file the source is offered too.
    fs::remove(stale.root / "demo.opr_b");
    EXPECT_EQ(stale.Play("--frames 1"), 1);
    EXPECT_NE(stale.err.find("build it with 'quolm-tool build demo.json demo.opr_b' or play with --build"),
              std::string::npos)
        << stale.err;

    StartupFolder late("startup_late", true);
    EXPECT_EQ(late.Play("--frames 1 --start 1"), 1);
    EXPECT_EQ(late.err, "quolm: --start 1 is at or beyond the production's end (1 s)\n");
    EXPECT_EQ(late.Play("--frames 1 --start 0.5"), 0) << late.err;
}

TEST(StartupProcess, BuildOptionRebuildsAMissingOrOutdatedProjectFileAndPlays) {
    StartupFolder folder("startup_build", true);
    folder.WriteSource();
    fs::remove(folder.root / "demo.opr_b");
    EXPECT_EQ(folder.Play("--frames 1 --build"), 0) << folder.err;
    EXPECT_NE(folder.err.find("Built demo.opr_b from demo.json\n"), std::string::npos) << folder.err;
    ASSERT_TRUE(fs::exists(folder.root / "demo.opr_b"));

    // An outdated file is rebuilt; a current one is left alone.
    folder.Age("demo.opr_b", 60);
    EXPECT_EQ(folder.Play("--frames 1 --build"), 0) << folder.err;
    EXPECT_GE(fs::last_write_time(folder.root / "demo.opr_b"), fs::last_write_time(folder.root / "demo.json"));
    EXPECT_EQ(folder.Play("--frames 1 --build"), 0) << folder.err;
    EXPECT_EQ(folder.err.find("Built "), std::string::npos) << folder.err;
}

// Initialisation and shader lines are kept in quolm.log; standard error has them only with
// --verbose, and --quiet leaves it to errors.
TEST(StartupProcess, StartUpDetailGoesToTheLogFileAndVerbosityChoosesWhatIsPrinted) {
    StartupFolder folder("startup_log", true);
    const std::string detail = "Initializing PostProcessManager";

    EXPECT_EQ(folder.Play("--frames 1"), 0) << folder.err;
    EXPECT_EQ(folder.err.find(detail), std::string::npos) << folder.err;
    EXPECT_EQ(folder.err.find("ALSA"), std::string::npos) << folder.err;
    EXPECT_NE(folder.err.find("Played 1 frames"), std::string::npos) << folder.err;
    EXPECT_EQ(folder.out, "");
    const std::string log = ReadText(folder.root / "quolm.log");
    EXPECT_NE(log.find(detail), std::string::npos);
    EXPECT_NE(log.find("Played 1 frames"), std::string::npos);
    EXPECT_EQ(log.find("data//"), std::string::npos);

    EXPECT_EQ(folder.Play("--frames 1 --verbose"), 0);
    EXPECT_NE(folder.err.find(detail), std::string::npos);

    EXPECT_EQ(folder.Play("--frames 1 --quiet"), 0);
    EXPECT_EQ(folder.err, "");

    // Errors still reach standard error when quiet: a config.ini problem is a notice, a missing
    // engine shader an error.
    fs::remove(folder.root / "data");
    fs::create_directories(folder.root / "data/shaders");
    EXPECT_EQ(folder.Play("--frames 1 --quiet"), 0);
    EXPECT_NE(folder.err.find("Shader data/shaders/dof.hlsl: missing file\n"), std::string::npos) << folder.err;
}
