#include "app/Application.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ConfigFile.h"
#include "base/Diagnostics.h"
#include "device/DisplaySettings.h"
#include "base/FrameClock.h"
#include "app/Player.h"
#include "app/ProfileSession.h"
#include "app/ResidentMemory.h"
#include "app/TerminalProgress.h"
#include "app/WindowResize.h"
#include "deferred/LightManager.h"
#include "device/Adapter.h"
#include "device/BinaryShaderMode.h"
#include "device/ShaderBlobCache.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "device/TextureLoader.h"
#include "platform/AudioDevice.h"
#include "platform/DebugOutput.h"
#include "graph/RenderContext.h"
#include "image/PostProcessManager.h"
#include "platform/GraphicsContext.h"
#include "platform/VideoEncoder.h"

namespace {

bool g_quit = false;
std::unique_ptr<GraphicsContext> g_context;

void PrintUsage() { std::fputs(kCommandLineUsage, stderr); }

// Returns false when the loop must end at once (the window is gone).
bool HandleWindowEvent(const WindowEvent& event) {
    switch (event.type) {
        case WindowEvent::Type::Quit:
            g_quit = true;
            return false;
        case WindowEvent::Type::Escape:
            g_quit = true;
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

void StartUpEngine(const ConfigSettings& config) {
    WindowDescription window;
    window.width = config.width;
    window.height = config.height;
    window.fullscreen = config.fullscreen;
    window.iconPath = "data/icon.png";
    std::string error;
    g_context = CreateGraphicsContext(window, error);
    if (!g_context) {
        LogLine("%s", error.c_str());
        FatalError("Failed to create dx11 swapchain");
    }

    DisplaySettings& settings = CurrentDisplaySettings();
    settings.flags = (config.vsync ? DisplaySettings::kVsync : 0u) | (config.fullscreen ? DisplaySettings::kFullscreen : 0u);
    settings.width = config.width;
    settings.height = config.height;
    settings.colorFormat = 0;
    settings.depthFormat = 0;

    GlobalFrameClock().Reset();

    SetCurrentScreen(std::make_unique<Screen>(*g_context, settings));

    std::error_code ignored;
    SetBinaryShaderMode(std::filesystem::is_directory("data/binShaders", ignored));

    {
        auto manager = std::make_unique<PostProcessManager>();
        manager->Initialize(CurrentScreen()->GetAdapter(), *CurrentScreen());
        SetCurrentPostProcessManager(std::move(manager));
    }
    CreateLightManager(CurrentScreen()->GetAdapter());
}

void ShutDownEngine() {
    // The post-processing manager, the light manager and the process-wide resource caches are
    // released before the Screen.
    SetCurrentPostProcessManager(nullptr);
    DestroyLightManager();
    ReleaseMeshCache();
    ReleaseTextureCache();
    ClearShaderBlobCache();
    DestroyCurrentScreen();
    g_context.reset();
}

bool& QuitFlag() { return g_quit; }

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

    StartUpEngine(config);
    Screen& screen = *CurrentScreen();
    const bool vsync = (CurrentDisplaySettings().flags & DisplaySettings::kVsync) != 0 && !capture;

    VideoEncoder video;
    PlayerOptions options;
    options.frameDump = config.framedump != 0;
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
            settings["headless"] = g_context->Headless();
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
        g_quit = commandLine.frameLimit == 0;
        while (!g_quit) {
            WindowEvent event;
            if (g_context->PollEvent(event)) {
                if (!HandleWindowEvent(event)) {
                    windowClosed = true;
                    break;
                }
                if (g_quit) windowClosed = true;  // Escape ends every repetition
                continue;
            }
            GlobalFrameClock().UpdateClock();
            DrawContext& draw = screen.GetAdapter().GetDrawContext();
            draw.ClearState();
            const bool played = player->Frame();
            if (!played) g_quit = true;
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
            if (commandLine.frameLimit >= 0 && frames >= commandLine.frameLimit) g_quit = true;
            if (capture) {
                const double elapsed =
                    GlobalFrameClock().ReadCounter() * GlobalFrameClock().secondsPerTick - captureStart;
                const long long written = video.FramesWritten();
                captureProgress.Capture(written, double(written) / 60.0,
                                        elapsed > 0.0 ? double(written) / elapsed : 0.0, g_quit);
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

    // Shutdown: the render context, the music output, the project, the rest of the player.
    player->ReleaseRenderContext();
    player.reset();
    ShutDownEngine();
    return 0;
}
