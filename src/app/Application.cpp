#include "app/Application.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ConfigFile.h"
#include "app/EngineServices.h"
#include "base/Diagnostics.h"
#include "device/DisplaySettings.h"
#include "base/FrameClock.h"
#include "app/Player.h"
#include "app/ProfileSession.h"
#include "app/ResidentMemory.h"
#include "app/TerminalProgress.h"
#include "app/WindowResize.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "platform/AudioDevice.h"
#include "platform/DebugOutput.h"
#include "graph/RenderContext.h"
#include "image/PostProcessManager.h"
#include "platform/GraphicsContext.h"
#include "platform/VideoEncoder.h"

namespace {

void PrintUsage() { std::fputs(kCommandLineUsage, stderr); }

// Returns false when the loop must end at once (the window is gone).
bool HandleWindowEvent(const WindowEvent& event, EngineServices& services) {
    switch (event.type) {
        case WindowEvent::Type::Quit:
            services.quit = true;
            return false;
        case WindowEvent::Type::Escape:
            services.quit = true;
            return true;
        case WindowEvent::Type::Resized:
            if (ApplyWindowResize(CurrentScreen(), event)) {
                CurrentDisplaySettings().width = event.width;
                CurrentDisplaySettings().height = event.height;
            }
            return true;
    }
    return true;
}

}  // namespace


namespace {

// The music file for the video's sound track, or empty (with a note) when there is none to use.
std::string VideoMusic(const Project& project) {
    if (project.musicPath.empty()) return {};
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(project.musicPath, ignored)) {
        LogLine("Music %s not found: the video is silent", project.musicPath.c_str());
        return {};
    }
    return project.musicPath;
}

}  // namespace

int RunApplication(int argc, char** argv) {
    CommandLine commandLine = ParseCommandLine(argc, argv);
    if (!commandLine.valid) {
        std::fprintf(stderr, "quolm: %s\n", commandLine.error.c_str());
        PrintUsage();
        return 2;
    }
    ConfigSettings config = ReadConfigFile("config.ini");
    commandLine.ApplyTo(config);
    if (commandLine.printSettings) {
        std::printf("%s\n", config.ToJson().c_str());
        return 0;
    }
    const bool capture = !commandLine.videoPath.empty();
    if (capture) {
        std::string error;
        if (!VideoEncoder::CheckCanStart(commandLine.videoPath, error)) {
            std::fprintf(stderr, "quolm: %s\n", error.c_str());
            return 1;
        }
    }
    ProfileSession profile;
    if (commandLine.profile) {
        std::string error;
        if (!profile.Open(commandLine.profilePath, error)) {
            std::fprintf(stderr, "quolm: %s\n", error.c_str());
            return 1;
        }
    }
    if (commandLine.headless) ForceHeadless(true);

    EngineServices services(config);
    Screen& screen = services.GetScreen();
    const bool vsync = (CurrentDisplaySettings().flags & DisplaySettings::kVsync) != 0 && !capture;

    VideoEncoder video;
    PlayerOptions options;
    options.frameDump = services.frameDump;
    options.video = capture ? &video : nullptr;
    options.startSeconds = commandLine.startSeconds;
    options.textProgress = TerminalProgress::IsTerminal(stderr);
    options.vsync = vsync;
    std::unique_ptr<Player> player;
    std::vector<long long> resident;
    bool windowClosed = false;
    for (long long repetition = 0; repetition < commandLine.repeat && !windowClosed; ++repetition) {
        // Each repetition goes through the whole loading phase again with a new player; the
        // previous one is gone first, as when the process ends.
        if (player) {
            player->ReleaseRenderContext();
            player.reset();
        }
        player = std::make_unique<Player>(screen, options);
        player->Initialise();
        player->Load();
        GlobalFrameClock().Reset();

        if (capture) {
            VideoSettings settings;
            settings.outputPath = commandLine.videoPath;
            settings.width = uint32_t(screen.Width());
            settings.height = uint32_t(screen.Height());
            settings.musicPath = VideoMusic(player->GetProject());
            settings.musicStart = commandLine.startSeconds;
            std::string error;
            if (!video.Start(settings, error)) FatalError(error.c_str());
        }
        TerminalProgress captureProgress;
        const double captureStart = GlobalFrameClock().ReadCounter() * GlobalFrameClock().secondsPerTick;

        if (commandLine.profile) {
            nlohmann::ordered_json settings;
            settings["width"] = screen.Width();
            settings["height"] = screen.Height();
            settings["headless"] = services.Context().Headless();
            settings["vsync"] = vsync;
            settings["start"] = commandLine.startSeconds;
            settings["frameLimit"] = commandLine.frameLimit;
            settings["frameDump"] = options.frameDump;
            settings["video"] = capture;
            settings["music"] = player->MusicStarted();
            settings["production"] = options.projectPath;
            profile.Start(settings);
        }

        long long frames = 0;
        const double playStart = SteadySeconds();
        std::vector<double> frameSeconds;
        double frameStart = playStart;
        services.quit = commandLine.frameLimit == 0;
        while (!services.quit) {
            WindowEvent event;
            if (services.Context().PollEvent(event)) {
                if (!HandleWindowEvent(event, services)) {
                    windowClosed = true;
                    break;
                }
                if (services.quit) windowClosed = true;  // Escape ends every repetition
                continue;
            }
            GlobalFrameClock().UpdateClock();
            DrawContext& draw = screen.GetAdapter().GetDrawContext();
            draw.ClearState();
            const bool played = player->Frame();
            if (!played) services.quit = true;
            screen.Present(vsync ? 1 : 0);
            if (played && profile.Active()) {
                const FrameClock& clock = GlobalFrameClock();
                profile.EndFrame(double(FrameClock::ReadCounter() - clock.lastCounter) * clock.secondsPerTick *
                                 1000.0);
            }
            const double frameEnd = SteadySeconds();
            frameSeconds.push_back(frameEnd - frameStart);
            frameStart = frameEnd;
            ++frames;
            if (commandLine.frameLimit >= 0 && frames >= commandLine.frameLimit) services.quit = true;
            if (capture) {
                const double elapsed =
                    GlobalFrameClock().ReadCounter() * GlobalFrameClock().secondsPerTick - captureStart;
                const long long written = video.FramesWritten();
                captureProgress.Capture(written, double(written) / 60.0,
                                        elapsed > 0.0 ? double(written) / elapsed : 0.0, services.quit);
            }
        }
        captureProgress.Finish();
        // Wall time of the playback loop alone (no loading), for comparing with other runs. The
        // median is what a frame costs once the first frames' one-off work is done.
        const double playedSeconds = SteadySeconds() - playStart;
        double median = 0.0;
        if (!frameSeconds.empty()) {
            auto middle = frameSeconds.begin() + std::ptrdiff_t(frameSeconds.size() / 2);
            std::nth_element(frameSeconds.begin(), middle, frameSeconds.end());
            median = *middle;
        }
        LogLine("Played %lld frames in %.3f s (%.3f ms a frame, median %.3f ms)", frames, playedSeconds,
                frames > 0 ? playedSeconds * 1000.0 / double(frames) : 0.0, median * 1000.0);
        if (capture) {
            std::string error;
            if (video.FramesWritten() == 0) {
                video.Abandon();
                FatalError(("No frames to capture: " + commandLine.videoPath + " was not written").c_str());
            }
            if (!video.Finish(error)) FatalError(("Video capture failed: " + error).c_str());
            LogLine("Wrote %s: %lld frames", commandLine.videoPath.c_str(), video.FramesWritten());
        }

        if (profile.Active()) {
            std::string error;
            if (!profile.Finish(error)) FatalError(error.c_str());
        }
        if (commandLine.repeat > 1) {
            resident.push_back(ResidentKilobytes());
            LogLine("Repetition %lld of %lld: %lld frames, resident %lld KiB", repetition + 1, commandLine.repeat,
                    frames, resident.back());
        }
    }
    if (resident.size() > 1) {
        std::string samples;
        for (long long kib : resident) samples += (samples.empty() ? "" : " ") + std::to_string(kib);
        LogLine("Resident KiB after each repetition: %s (growth from the first %+lld KiB)", samples.c_str(),
                resident.back() - resident.front());
    }

    // Shutdown: the render context, the music output, the project, the rest of the player; the
    // services go last, when they leave scope.
    player->ReleaseRenderContext();
    player.reset();
    return 0;
}
