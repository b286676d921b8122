/*
 * Runs the built player as a child process from the source tree and checks exit statuses and
 * printed text. RunPlayer builds a shell command, reads the command's standard output through
 * popen until end of file, and turns the pclose status into the exit code. It returns -1 when the
 * pipe cannot be opened or the process does not exit normally. Tests that need standard error, a
 * virtual X display or a pseudo-terminal as input call popen or system themselves. The expected
 * settings output depends on the repository's config.ini.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>

#include "app/CommandLine.h"

namespace {

// The executable's path under the build directory given by the macro.
std::string Binary() { return std::string(QUOLM_BINARY_DIR) + "/quolm"; }

// Runs the player from the repository root; returns its exit status and standard output.
int RunPlayer(const std::string& arguments, std::string* output = nullptr) {
    // The source-dir macro is a literal joined at compile time and quoted against spaces;
    // arguments are left unquoted so the shell splits them, and standard error is discarded.
    std::string command = "cd '" QUOLM_SOURCE_DIR "' && '" + Binary() + "' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 256> buffer;
    std::string text;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    int status = pclose(pipe);
    if (output) *output = text;
    // A signal-ended process gives -1, kept apart from the usage exit code 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(PlayerProcess, HeadlessRunEndsAfterTheGivenFrames) {
    // system returns a wait status, so it is decoded the same way as pclose's.
    int status = std::system(("cd '" QUOLM_SOURCE_DIR "' && '" + Binary() + "' --headless --frames 3").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlayerProcess, PrintSettingsShowsConfigIniAsJson) {
    std::string output;
    EXPECT_EQ(RunPlayer("--print-settings", &output), 0);
    // The repository's own config.ini.
    EXPECT_EQ(output, "{\"width\":1280,\"height\":720,\"fullscreen\":0,\"vsync\":1,\"framedump\":0}\n");
}

TEST(PlayerProcess, CommandLineSettingsOverrideConfigIni) {
    std::string output;
    // Each switch replaces the config.ini value, giving 640x360, fullscreen, no vsync and
    // framedump on.
    EXPECT_EQ(RunPlayer("--print-settings --width 640 --height 360 --fullscreen --no-vsync --framedump", &output), 0);
    EXPECT_EQ(output, "{\"width\":640,\"height\":360,\"fullscreen\":1,\"vsync\":0,\"framedump\":1}\n");
    // The later of two contradicting switches wins.
    EXPECT_EQ(RunPlayer("--print-settings --fullscreen --windowed --no-vsync --vsync", &output), 0);
    // The later switch wins in each pair, which here gives back exactly the config.ini values.
    EXPECT_EQ(output, "{\"width\":1280,\"height\":720,\"fullscreen\":0,\"vsync\":1,\"framedump\":0}\n");
}

// Status 2 covers a missing value, zero or out-of-range numbers, non-numbers, an unknown option
// and the rejected pairs: repeat with video, duration with end, and a start after the end.
TEST(PlayerProcess, BadOptionsAreRejected) {
    EXPECT_EQ(RunPlayer("--width 0"), 2);
    EXPECT_EQ(RunPlayer("--height 99999"), 2);
    EXPECT_EQ(RunPlayer("--start -1"), 2);
    EXPECT_EQ(RunPlayer("--start nan"), 2);
    EXPECT_EQ(RunPlayer("--start"), 2);
    EXPECT_EQ(RunPlayer("--video"), 2);
    EXPECT_EQ(RunPlayer("--frames"), 2);
    EXPECT_EQ(RunPlayer("--frames x"), 2);
    EXPECT_EQ(RunPlayer("--bogus"), 2);
    EXPECT_EQ(RunPlayer("--repeat 0"), 2);
    EXPECT_EQ(RunPlayer("--repeat"), 2);
    EXPECT_EQ(RunPlayer("--repeat 2 --video out.mp4"), 2);
    EXPECT_EQ(RunPlayer("--duration 0"), 2);
    EXPECT_EQ(RunPlayer("--end"), 2);
    EXPECT_EQ(RunPlayer("--duration 1 --end 2"), 2);
    EXPECT_EQ(RunPlayer("--start 3 --end 2"), 2);
}

TEST(PlayerProcess, HelpListsEveryOptionAndVersionPrintsOneLine) {
    std::string output;
    EXPECT_EQ(RunPlayer("--help", &output), 0);
    EXPECT_EQ(output, kCommandLineHelp);
    std::string shortFlag;
    EXPECT_EQ(RunPlayer("-h", &shortFlag), 0);
    EXPECT_EQ(shortFlag, output);
    // Each option the usage names has a line of its own that says what it does.
    const std::string usage = kCommandLineUsage;
    // Collects each long option named in the usage text.
    const std::regex option("--[a-z-]+");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(std::regex_search(output, std::regex("\n  (-h, )?(--[a-z-]+, )?" + it->str() + "[ ,]")))
            << it->str() << " is not described";
    EXPECT_EQ(RunPlayer("--version", &output), 0);
    EXPECT_TRUE(std::regex_match(output, std::regex("quolm [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << output;
}

TEST(PlayerProcess, RepeatedPlaysLoadAgainAndReportResidentMemoryEachTime) {
    const std::string command = "cd '" QUOLM_SOURCE_DIR "' && '" + Binary() +
                                "' --headless --frames 2 --width 64 --height 36 --repeat 3 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 256> buffer;
    std::string text;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    for (const char* line : {"Repetition 1 of 3: 2 frames, resident ", "Repetition 2 of 3: 2 frames, resident ",
                             "Repetition 3 of 3: 2 frames, resident ", "Resident KiB after each repetition: "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // A reading of -1 in any report line fails the test.
    EXPECT_EQ(text.find("resident -1 KiB"), std::string::npos) << text;
}

TEST(PlayerProcess, WindowedRunOnAVirtualDisplay) {
    // xvfb-run's -a option picks a free display number.
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    // A window of config.ini's size, an OpenGL context through SDL2, three presented frames.
    const std::string command = "cd '" QUOLM_SOURCE_DIR "' && xvfb-run -a -s '-screen 0 1600x900x24' '" + Binary() +
                                "' --frames 3 >/dev/null 2>&1";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(PlayerProcess, HeadlessCommandsFromATerminalAreTakenALineEach) {
    // grantpt and unlockpt must succeed before the slave path from ptsname can be opened.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const int held = open(terminal.c_str(), O_RDWR | O_NOCTTY);  // the terminal keeps what is typed
    ASSERT_GE(held, 0);
    const std::string typed = "o\nright\npause\n.\nbogus\nq\n";
    // The commands are written before the player starts, and the held slave keeps them buffered
    // until it reads them.
    ASSERT_EQ(write(master, typed.data(), typed.size()), ssize_t(typed.size()));
    // The frame limit only bounds a player that ignores its input.
    const std::string command = "cd '" QUOLM_SOURCE_DIR "' && '" + Binary() +
                                "' --headless --frames 300 --width 64 --height 36 <'" + terminal + "' 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 256> buffer;
    std::string text;
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
    const int status = pclose(pipe);
    // Both ends close only after pclose, so the terminal stays open for as long as the player
    // reads.
    close(held);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    // Each search starts where the previous line was found, so the lines must appear in this
    // order.
    size_t at = 0;
    for (const char* line : {"Overlay on", "At 1.000 s", "Paused at 1.000 s", "At 1.017 s", "Unknown command \"bogus\"",
                             "Quit", "Played 0 frames"}) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "in order: " << line << "\n" << text;
        if (found != std::string::npos) at = found;
    }
}
