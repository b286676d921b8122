// The player and the render tool as processes: frame dump failures, video capture, rendered frames.
#include <gtest/gtest.h>

#include "TestScratch.h"
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>
#include <string>

#include "document/Project.h"
#include "document/ProjectFile.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command; returns its exit status and what it wrote to both streams.
int RunShell(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 512> buffer;
    output.clear();
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

// A production folder of its own: a small config.ini, the shaders, and a one-second production
// whose music is a two-second stereo WAV.
struct ProductionFolder {
    fs::path root;
    explicit ProductionFolder(const std::string& name, float clipEnd = 1.0f, double musicSeconds = 2.0) {
        root = fs::path(TestScratch()) / name;
        fs::remove_all(root);
        fs::create_directories(root);
        std::ofstream(root / "config.ini") << "width 64\nheight 36\nvsync 0\n";
        fs::create_directory_symlink(fs::path(QUOLM_SOURCE_DIR) / "data", root / "data");
        WriteWav(root / "music.wav", musicSeconds);
        Project project;
        project.Initialise();
        project.tracks[0].clips[0]->end = clipEnd;
        project.musicPath = "music.wav";
        std::string error;
        EXPECT_TRUE(SaveProjectFile((root / "demo.opr_b").string(), project, error)) << error;
    }
    std::string Player(const std::string& arguments, const std::string& environment = "") const {
        return "cd '" + root.string() + "' && " + environment + " '" QUOLM_BINARY_DIR "/quolm' --headless " + arguments;
    }
    static void WriteWav(const fs::path& path, double seconds) {
        const uint32_t rate = 8000, frames = uint32_t(seconds * rate);
        std::ofstream f(path, std::ios::binary);
        auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4);
        u32(36 + frames * 4);
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(rate);
        u32(rate * 4);
        u16(4);
        u16(16);
        f.write("data", 4);
        u32(frames * 4);
        for (uint32_t i = 0; i < frames; ++i) {
            const int16_t s = int16_t((i % 40) * 400 - 8000);
            u16(uint16_t(s));
            u16(uint16_t(-s));
        }
    }
};

std::string Probe(const fs::path& file, const std::string& entries, const std::string& stream) {
    std::string output;
    RunShell("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries " + entries +
            " -of default=noprint_wrappers=1:nokey=1 '" + file.string() + "'",
        output);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return output;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The player headless in a process group of its own, as a shell runs a job, writing both streams
// to a log: a signal to the group is what a Ctrl-C on its terminal sends.
struct PlayerJob {
    pid_t pid = -1;
    fs::path log;
    PlayerJob(const fs::path& root, const std::string& arguments) : log(root / "player.log") {
        std::vector<std::string> args = {QUOLM_BINARY_DIR "/quolm", "--headless"};
        std::istringstream words(arguments);
        for (std::string word; words >> word;) args.push_back(word);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (chdir(root.c_str()) != 0) _exit(126);
            const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        setpgid(pid, pid);
    }
    ~PlayerJob() {
        if (pid > 0) {
            kill(-pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    bool Running() { return waitpid(pid, nullptr, WNOHANG) == 0; }
    // Waits (bounded, not measured) until ready() holds while the player runs.
    bool WaitFor(const std::function<bool()>& ready) {
        for (int i = 0; i < 6000; ++i) {
            if (ready()) return true;
            if (!Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The player (not the forked test before exec) has taken both stop signals over: it blocks
    // them and waits for them on a thread.
    bool HandlesStopSignals() const {
        std::error_code ignored;
        const fs::path program = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
        if (program.filename() != "quolm") return false;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigBlk:", 0) == 0) {
                const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (SIGINT - 1) & 1) && (mask >> (SIGTERM - 1) & 1);
            }
        return false;
    }
    // Signals the whole group and returns the exit status (-1 when it died of a signal).
    int Stop(int signal) {
        kill(-pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string Output() const { return ReadText(log); }
};

long long PlayedFrames(const std::string& output) {
    const size_t at = output.find("Played ");
    return at == std::string::npos ? -1 : std::stoll(output.substr(at + 7));
}

size_t FilesIn(const fs::path& folder) {
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored)) return 0;
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

TEST(CaptureProcess, PlaybackEndsWhenTheMusicStopsThoughClipsRemain) {
    // SDL's dummy output consumes samples in real time without a sound card. Without music the
    // frame counter would need 600000 frames to reach the clip's end; the music lasts 0.5 s.
    ProductionFolder folder("quolm_music_end", 10000.0f, 0.5);
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunShell(folder.Player("", "SDL_AUDIODRIVER=dummy timeout 60"), output), 0) << output;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30.0) << output;
    EXPECT_EQ(output.find("not playing"), std::string::npos) << output;
}

TEST(CaptureProcess, AFrameDumpThatCannotBeWrittenEndsTheRunWithTheFileName) {
    ProductionFolder folder("quolm_dump_fail");
    std::ofstream(folder.root / "framedump") << "a file where the folder should be";
    std::string output;
    EXPECT_EQ(RunShell(folder.Player("--framedump"), output), 1);
    EXPECT_NE(output.find("framedump/frame_000000.tiff"), std::string::npos) << output;
    EXPECT_NE(output.find("Fatal error"), std::string::npos) << output;
}

TEST(CaptureProcess, VideoHasOneFramePerSixtiethFromTheStartWithTheMusic) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: video capture is not tested";
    ProductionFolder folder("quolm_video");
    std::string output;
    // The clip lasts one second; starting at 0.5 leaves 30 frames.
    ASSERT_EQ(RunShell(folder.Player("--video out.mp4 --start 0.5"), output), 0) << output;
    const fs::path video = folder.root / "out.mp4";
    ASSERT_TRUE(fs::exists(video));
    EXPECT_EQ(Probe(video, "stream=nb_read_frames", "v:0"), "30");
    EXPECT_EQ(Probe(video, "stream=codec_name,pix_fmt,avg_frame_rate", "v:0"), "h264\nyuv420p\n60/1");
    EXPECT_EQ(Probe(video, "stream=codec_name", "a:0"), "aac");
    const double duration = std::stod(Probe(video, "format=duration", "v:0"));
    EXPECT_NEAR(duration, 0.5, 0.05);
}

TEST(CaptureProcess, VideoFailuresSayWhyExitOneAndLeaveNoFile) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: video capture is not tested";
    ProductionFolder folder("quolm_video_fail");
    std::string output;

    EXPECT_EQ(RunShell(folder.Player("--video out.mp4", "QUOLM_FFMPEG=/nonexistent/ffmpeg"), output), 1);
    EXPECT_NE(output.find("was not found"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(folder.root / "out.mp4"));

    EXPECT_EQ(RunShell(folder.Player("--video no/such/folder/out.mp4"), output), 1);
    EXPECT_NE(output.find("cannot write no/such/folder/out.mp4"), std::string::npos) << output;

    // An encoder that dies at once: the pipe breaks on the first frame.
    EXPECT_EQ(RunShell(folder.Player("--video out.mp4", "QUOLM_FFMPEG=/bin/false"), output), 1);
    EXPECT_NE(output.find("Video capture failed"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(folder.root / "out.mp4"));
}

TEST(CaptureProcess, RenderToolWritesOnePngPerTimeInTheOrderGiven) {
    const fs::path out = fs::path(TestScratch()) / "quolm_render_out";
    fs::remove_all(out);
    std::string output;
    const std::string tool = "cd '" QUOLM_SOURCE_DIR "' && '" QUOLM_BINARY_DIR "/quolm-tool' render ";
    ASSERT_EQ(RunShell(tool + "demo.opr_b --time 3 1.5 19.9 --size 40x20 --out '" + out.string() + "'", output), 0) << output;
    for (int k = 0; k < 3; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%06d.png", k);
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }
    EXPECT_FALSE(fs::exists(out / "frame_000003.png"));
    EXPECT_NE(output.find("frame_000001.png 1.5"), std::string::npos) << output;
    EXPECT_EQ(RunShell(tool + "demo.opr_b --out '" + out.string() + "'", output), 2);
    EXPECT_EQ(RunShell(tool + "missing.opr_b --time 1 --out '" + out.string() + "'", output), 1);
}

// Two captures of the sample production in two processes are the same bytes: emitters, curl
// noise, smoke and the particle sorts (32-48 s), cloth (48-64 s) and the fluid (64-80 s) take
// their time, steps and seeds from the production, not from the wall clock or thread order. The
// starts lie a quarter second into each section, so the replay up to them stays short.
TEST(CaptureProcess, TheSameWindowCapturedTwiceIsByteIdentical) {
    const fs::path demo = fs::path(QUOLM_SOURCE_DIR) / "demo.opr_b";
    if (!fs::exists(demo)) GTEST_SKIP() << "no sample production";
    for (const char* start : {"32.25", "48.25", "64.25"}) {
        std::vector<std::string> runs;
        for (int run = 0; run < 2; ++run) {
            const fs::path root = fs::path(TestScratch()) / ("quolm_capture_twice_" + std::to_string(run));
            fs::remove_all(root);
            fs::create_directories(root);
            std::ofstream(root / "config.ini") << "width 96\nheight 54\nvsync 0\n";
            fs::create_directory_symlink(fs::path(QUOLM_SOURCE_DIR) / "data", root / "data");
            fs::create_symlink(demo, root / "demo.opr_b");
            std::string output;
            ASSERT_EQ(RunShell("cd '" + root.string() + "' && '" QUOLM_BINARY_DIR "/quolm' --headless --framedump --start " +
                                   start + " --frames 4",
                               output),
                      0)
                << output;
            std::vector<fs::path> files;
            for (const auto& entry : fs::directory_iterator(root / "framedump")) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            std::string frames;
            for (const fs::path& file : files) {
                std::ifstream in(file, std::ios::binary);
                frames += file.filename().string() + ":" +
                          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            ASSERT_GT(frames.size(), 4u * 96u * 54u) << "start " << start;
            runs.push_back(std::move(frames));
        }
        EXPECT_TRUE(runs[0] == runs[1]) << "the captures from " << start << " s differ";
    }
}

// SIGINT and SIGTERM end a run after the frame being drawn: every frame played is kept, the
// "Played" line is there and the exit status says which signal it was.
TEST(CaptureProcess, StopSignalsEndAHeadlessRunAfterAFrameWithTheSignalsExitStatus) {
    for (auto [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        // Ten thousand seconds of production: only the signal ends this run.
        ProductionFolder folder("quolm_signal_" + std::to_string(signal), 10000.0f);
        PlayerJob job(folder.root, "--framedump");
        ASSERT_TRUE(job.WaitFor([&] { return FilesIn(folder.root / "framedump") >= 3; })) << job.Output();
        EXPECT_EQ(job.Stop(signal), status) << job.Output();
        const std::string output = job.Output();
        EXPECT_GE(PlayedFrames(output), 3) << output;
        EXPECT_EQ(PlayedFrames(output), (long long)FilesIn(folder.root / "framedump")) << output;
        EXPECT_NE(output.find(signal == SIGINT ? "Stopped by SIGINT" : "Stopped by SIGTERM"), std::string::npos)
            << output;
    }
}

// A Ctrl-C reaches the player's process group; the encoder is in one of its own, so the player
// ends the video itself: every frame it wrote is in a complete file with its music, and the
// picture-only file is gone.
TEST(CaptureProcess, ACtrlCDuringAVideoCaptureLeavesTheCompleteVideoUpToThatFrame) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: video capture is not tested";
    ProductionFolder folder("quolm_video_signal", 10000.0f, 60.0);
    PlayerJob job(folder.root, "--video out.mp4");
    ASSERT_TRUE(job.WaitFor([&] { return job.Output().find("video: ") != std::string::npos; })) << job.Output();
    EXPECT_EQ(job.Stop(SIGINT), 130) << job.Output();
    const std::string output = job.Output();
    const long long played = PlayedFrames(output);
    EXPECT_GE(played, 1) << output;
    EXPECT_NE(output.find("Wrote out.mp4: " + std::to_string(played) + " frames"), std::string::npos) << output;
    const fs::path video = folder.root / "out.mp4";
    ASSERT_TRUE(fs::exists(video)) << output;
    EXPECT_EQ(Probe(video, "stream=nb_read_frames", "v:0"), std::to_string(played));
    EXPECT_EQ(Probe(video, "stream=codec_name", "a:0"), "aac");
    EXPECT_FALSE(fs::exists(folder.root / "out.mp4.picture.mp4"));
}

// Loading the sample production stops between operators: nothing is played and no video is
// started, so none is left.
TEST(CaptureProcess, AStopSignalDuringLoadingEndsBeforePlaybackAndLeavesNoVideo) {
    const fs::path demo = fs::path(QUOLM_SOURCE_DIR) / "demo.opr_b";
    if (!fs::exists(demo)) GTEST_SKIP() << "no sample production";
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed: video capture is not tested";
    const fs::path root = fs::path(TestScratch()) / "quolm_signal_loading";
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "config.ini") << "width 64\nheight 36\nvsync 0\n";
    fs::create_directory_symlink(fs::path(QUOLM_SOURCE_DIR) / "data", root / "data");
    fs::create_symlink(demo, root / "demo.opr_b");
    PlayerJob job(root, "--video out.mp4");
    ASSERT_TRUE(job.WaitFor([&] { return job.HandlesStopSignals(); })) << job.Output();
    EXPECT_EQ(job.Stop(SIGTERM), 143) << job.Output();
    const std::string output = job.Output();
    EXPECT_NE(output.find("Loading interrupted after "), std::string::npos) << output;
    EXPECT_EQ(PlayedFrames(output), 0) << output;
    EXPECT_FALSE(fs::exists(root / "out.mp4"));
}

// --duration and --end are production time: from 0.5 s, a quarter second is 15 frames either way;
// a capture's progress knows that total.
TEST(CaptureProcess, DurationAndEndStopAtThatProductionTime) {
    ProductionFolder folder("quolm_duration");
    std::string output;
    for (const char* limit : {"--duration 0.25", "--end 0.75"}) {
        fs::remove_all(folder.root / "framedump");
        ASSERT_EQ(RunShell(folder.Player(std::string("--framedump --start 0.5 ") + limit), output), 0) << output;
        EXPECT_EQ(PlayedFrames(output), 15) << limit << "\n" << output;
        EXPECT_EQ(FilesIn(folder.root / "framedump"), 15u) << limit;
    }
    if (!HaveFfmpeg()) return;
    ASSERT_EQ(RunShell(folder.Player("--video out.mp4 --start 0.5 --end 0.75"), output), 0) << output;
    EXPECT_NE(output.find("video: 15/15 frames"), std::string::npos) << output;
    EXPECT_EQ(Probe(folder.root / "out.mp4", "stream=nb_read_frames", "v:0"), "15");
}
