/*
 * Runs the program from command line to shutdown. It reads settings, builds or checks the
 * production folder, and sets up logging, stop signals, video and profiling before the services
 * open the screen. Then it repeats a playback loop, each time with a new Player. Each repetition
 * loads, optionally starts a video, derives where playback ends and how many frames are expected,
 * and wires key, terminal and live-reload input into a Transport. Its frame loop reads events and
 * commands, renders, presents and reports a throttled status. After the loop it reports timings,
 * finishes the video and profile, and samples resident memory.
 */
#include "app/Application.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ConfigFile.h"
#include "app/LiveSettings.h"
#include "app/EngineServices.h"
#include "app/LiveReload.h"
#include "base/Diagnostics.h"
#include "device/DisplaySettings.h"
#include "base/FrameClock.h"
#include "app/Player.h"
#include "app/ProductionFolder.h"
#include "app/ProfileSession.h"
#include "app/ResidentMemory.h"
#include "app/TerminalProgress.h"
#include "app/Transport.h"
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
#include "platform/InputLines.h"
#include "platform/StopSignals.h"
#include "platform/VideoEncoder.h"

namespace {

void PrintUsage() { std::fputs(kCommandLineUsage, stderr); }

// Returns false when the loop must end at once (the window is gone).
bool HandleWindowEvent(const WindowEvent& event, EngineServices& services, Transport* transport) {
    // A Quit returns false, so the caller stops at once and marks the window closed. Escape only
    // sets quit and returns true. Keys reach the transport only when one is passed, which the
    // caller does only when the author's keys are active.
    switch (event.type) {
        case WindowEvent::Type::Key:
            if (transport)
                if (const auto command = CommandForKey(event.key, event.shift)) {
                    NoticeLine("%s", transport->Apply(*command).c_str());
                    if (transport->QuitRequested()) services.quit = true;
                }
            return true;
        case WindowEvent::Type::Quit:
            services.quit = true;
            return false;
        case WindowEvent::Type::Escape:
            services.quit = true;
            return true;
        case WindowEvent::Type::Resized:
            // The display settings follow the new size only when ApplyWindowResize accepts the
            // event.
            if (ApplyWindowResize(CurrentScreen(), event)) {
                CurrentDisplaySettings().width = event.width;
                CurrentDisplaySettings().height = event.height;
            }
            return true;
    }
    // Any event type not handled above keeps the loop running.
    return true;
}

}  // namespace


namespace {

// The music file for the video's sound track, or empty (with a note) when there is none to use.
std::string VideoMusic(const Project& project) {
    // An empty path gives an empty result with no note. A path that is not a regular file gives
    // the note and a silent video. The error_code overload keeps the filesystem check from
    // throwing.
    if (project.musicPath.empty()) return {};
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(project.musicPath, ignored)) {
        NoticeLine("Music %s not found: the video is silent", DisplayPath(project.musicPath).c_str());
        return {};
    }
    return project.musicPath;
}

}  // namespace

// Returns 0 for help, version or printed settings, 2 for a command line that does not parse, 1 for
// failures before playback, and otherwise StopSignals::ExitCode().
int RunApplication(int argc, char** argv) {
    CommandLine commandLine = ParseCommandLine(argc, argv);
    if (commandLine.help) {
        std::fputs(kCommandLineHelp, stdout);
        return 0;
    }
    if (commandLine.version) {
        std::printf("quolm %s\n", QUOLM_VERSION);
        return 0;
    }
    if (!commandLine.valid) {
        std::fprintf(stderr, "quolm: %s\n", commandLine.error.c_str());
        PrintUsage();
        return 2;
    }
    // When both flags are given, verbose wins over quiet.
    SetLogVerbosity(commandLine.verbose ? LogVerbosity::Verbose
                    : commandLine.quiet ? LogVerbosity::Quiet
                                        : LogVerbosity::Normal);
    ConfigSettings config = ReadConfigFile("config.ini");
    // The command line is applied after config.ini has been read, so the printed settings show the
    // two combined.
    commandLine.ApplyTo(config);
    if (commandLine.printSettings) {
        std::printf("%s\n", config.ToJson().c_str());
        return 0;
    }
    // A folder that cannot be played is one line, before any window or shader.
    const ProductionFolder production;
    // A build is tried only when the command line asks for one and the folder needs it. A failed
    // build ends the run with code 1.
    if (commandLine.build && production.NeedsBuild()) {
        std::string error;
        if (!production.Build(error)) {
            std::fprintf(stderr, "quolm: building %s failed: %s\n", production.projectPath.c_str(), error.c_str());
            return 1;
        }
        NoticeLine("Built %s from %s", production.projectPath.c_str(), production.sourcePath.c_str());
    }
    // The folder is judged after any build, so a freshly built project is the one checked.
    if (const std::string problem = production.Problem(); !problem.empty()) {
        std::fprintf(stderr, "quolm: %s\n", problem.c_str());
        return 1;
    }
    // The start-up's detail (initialisation, shaders) is kept beside the production.
    if (std::string error; !OpenLogFile("quolm.log", error)) NoticeLine("%s: the log is not kept", error.c_str());
    // From here on a Ctrl-C ends the run cleanly, loading included.
    StopSignals::Install();
    const bool capture = !commandLine.videoPath.empty();
    if (capture) {
        std::string error;
        // The video output is checked before any window, context or shader exists, so a bad path
        // costs nothing.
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
    // This must be set before EngineServices is constructed below, because the services create the
    // screen.
    if (commandLine.headless) ForceHeadless(true);

    EngineServices services(config);
    Screen& screen = services.GetScreen();
    // config.ini may turn it on or off while watching.
    bool vsync = (CurrentDisplaySettings().flags & DisplaySettings::kVsync) != 0 && !capture;
    LiveSettings liveSettings(services.Context(), screen, commandLine, config);

    VideoEncoder video;
    PlayerOptions options;
    options.frameDump = services.frameDump;
    options.video = capture ? &video : nullptr;
    options.startSeconds = commandLine.startSeconds;
    options.textProgress = TerminalProgress::IsTerminal(stderr);
    options.vsync = vsync;
    options.realtime = commandLine.realtime;
    options.refuseStartPastEnd = true;
    std::unique_ptr<Player> player;
    std::vector<long long> resident;
    bool windowClosed = false;
    // A stop before the first load still goes through it, so that the run ends as any stopped one.
    for (long long repetition = 0;
         repetition < commandLine.repeat && !windowClosed && (repetition == 0 || !StopSignals::Requested());
         ++repetition) {
        // Each repetition goes through the whole loading phase again with a new player; the
        // previous one is gone first, as when the process ends.
        if (player) {
            // The render context is released before the player is destroyed, the same order as the
            // final shutdown.
            player->ReleaseRenderContext();
            player.reset();
        }
        player = std::make_unique<Player>(screen, options);
        player->Initialise();
        if (!player->Load()) {
            std::fprintf(stderr, "quolm: %s\n", player->LoadError().c_str());
            return 1;
        }
        // Resetting the frame clock after the load keeps loading time out of the first frame's
        // step.
        GlobalFrameClock().Reset();

        const bool interrupted = player->LoadInterrupted();
        bool videoStarted = false;
        if (capture && !interrupted) {
            VideoSettings settings;
            settings.outputPath = commandLine.videoPath;
            settings.width = uint32_t(screen.Width());
            settings.height = uint32_t(screen.Height());
            settings.musicPath = VideoMusic(player->GetProject());
            settings.musicStart = commandLine.startSeconds;
            // For example, 1279 x 720 has an odd width, since (1279 | 720) & 1 is 1. The note then
            // reports a 1280 x 720 video built from 1279 x 720 frames.
            if ((settings.width | settings.height) & 1u)
                NoticeLine("The video is %ux%u: H.264 needs even sizes, so a black edge is added to the %ux%u frames",
                        (settings.width + 1) & ~1u, (settings.height + 1) & ~1u, settings.width, settings.height);
            std::string error;
            if (!video.Start(settings, error)) FatalError(error.c_str());
            videoStarted = true;
        }
        // This hint appears only on the first repetition, and only when headless output would
        // otherwise be discarded.
        if (repetition == 0 && !interrupted && services.Context().Headless() && !capture && !options.frameDump)
            NoticeLine("Headless: the frames are not kept (--framedump writes them to framedump/, --video FILE.mp4 "
                    "encodes them)");
        // Where playback ends: the last clip, or --end / --duration when sooner.
        const double productionEnd = player->EndSeconds();
        double endSeconds = productionEnd;
        // A requested end later than the production's own end is clamped to it.
        if (commandLine.endSeconds) endSeconds = std::min(endSeconds, *commandLine.endSeconds);
        // Captures step exactly 1/60 s, so the frames to come are known when an end is given.
        long long totalFrames = -1;
        const long long firstFrame = player->FrameCounter();
        if (commandLine.endSeconds)
            totalFrames = std::max(0ll, (long long)std::ceil(endSeconds * 60.0 - 1e-6) - firstFrame);
        if (commandLine.frameLimit >= 0)
            totalFrames = totalFrames < 0 ? commandLine.frameLimit : std::min(totalFrames, commandLine.frameLimit);
        TerminalProgress status(stderr, options.textProgress);
        double lastStatus = -1.0;
        long long framesSinceStatus = 0;
        double timeSinceStatus = 0.0;
        double shownFps = 0.0, shownMs = 0.0;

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
        // This tests the requested end itself, not the clamped endSeconds, with a 1e-9 tolerance
        // so a frame landing exactly on the end counts as past it.
        auto pastEnd = [&] {
            return commandLine.endSeconds && player->NextFrameSeconds() >= *commandLine.endSeconds - 1e-9;
        };
        BeatGrid grid;
        const std::string beats = BeatGrid::PathForMusic(player->GetProject().musicPath);
        // The grid is loaded only when a beat path exists for the music. A missing or bad grid
        // just falls back to 10 s jumps.
        if (std::string error; !beats.empty() && !grid.Load(beats, error))
            LogLine("No beat grid (%s): Shift+Left/Right move 10 s", error.c_str());
        auto transport = std::make_unique<Transport>(*player, std::move(grid));
        if (commandLine.overlay) transport->Apply(TransportCommand::ToggleOverlay);
        // The author's keys act in normal play only: a capture's clock steps a fixed 1/60 s.
        const bool authorKeys = !capture && !options.frameDump;
        auto commands = std::make_unique<InputLines>();
        // Terminal commands are read only in normal play, headless, with a terminal on the input.
        // Otherwise the reader is dropped and commands stays null.
        if (!authorKeys || !services.Context().Headless() || !commands->IsTerminal()) {
            commands.reset();
        } else if (repetition == 0) {
            NoticeLine("Commands, a line each: pause, left, right, shift-left, shift-right, home, ., [, ], l, o, q");
        }
        // A capture renders what the folder held at its start.
        std::unique_ptr<LiveReload> reload;
        if (commandLine.watch && authorKeys) {
            reload = std::make_unique<LiveReload>(*player, production);
            if (std::string error; !reload->Start(error)) {
                NoticeLine("--watch: %s; nothing is reloaded", error.c_str());
                reload.reset();
            } else {
                // The callback runs inside Poll during the frame loop. It updates vsync by
                // reference, so the next Present uses the reloaded value.
                reload->OnConfigChanged([&] {
                    for (const std::string& line : liveSettings.Reload()) NoticeLine("%s", line.c_str());
                    vsync = liveSettings.Applied().vsync;
                });
                if (repetition == 0)
                    NoticeLine("Watching the production's folder: changed shaders, textures, meshes, the project and "
                               "config.ini are reloaded");
            }
        }
        // A frame limit of 0 or an interrupted load skips the frame loop entirely.
        services.quit = commandLine.frameLimit == 0 || interrupted;
        while (!services.quit) {
            // A stop signal ends the run between frames, as Escape does.
            if (StopSignals::Requested()) break;
            if (pastEnd()) break;
            WindowEvent event;
            // One event is handled per pass and the loop continues, so pending events are drained
            // before the next frame renders.
            if (services.Context().PollEvent(event)) {
                if (!HandleWindowEvent(event, services, authorKeys ? transport.get() : nullptr)) {
                    windowClosed = true;
                    break;
                }
                // Escape sets quit without returning false. Marking the window closed here also
                // stops the outer repetition loop.
                if (services.quit) windowClosed = true;  // Escape ends every repetition
                continue;
            }
            if (commands) {
                std::string line;
                while (commands->Next(line)) {
                    if (const auto command = ParseTransportCommand(line))
                        NoticeLine("%s", transport->Apply(*command).c_str());
                    else if (!line.empty())
                        NoticeLine("Unknown command \"%s\" (pause, left, right, shift-left, shift-right, home, ., [, ], "
                                   "l, o, q)", line.c_str());
                }
                if (transport->QuitRequested()) {
                    windowClosed = true;  // as Escape: every repetition ends
                    break;
                }
            }
            // The transport acts before the clock advances, and the draw state is cleared before
            // the player renders.
            transport->BeforeFrame();
            GlobalFrameClock().UpdateClock();
            DrawContext& draw = screen.GetAdapter().GetDrawContext();
            draw.ClearState();
            // The overlay shows the rate and frame time from the latest status update, not the
            // frame just timed.
            std::vector<std::string> overlay = transport->OverlayLines(shownFps, shownMs);
            if (reload) {
                reload->Poll(SteadySeconds());
                for (std::string& line : reload->ErrorLines()) overlay.push_back(std::move(line));
            }
            player->SetOverlay(std::move(overlay));
            const bool played = player->Frame();
            // A frame that did not play ends the loop, but it is still presented before the loop
            // checks quit.
            if (!played) services.quit = true;
            screen.Present(vsync ? 1 : 0);
            if (played && profile.Active()) {
                const FrameClock& clock = GlobalFrameClock();
                // The profiler receives the frame's milliseconds as clock ticks since the last
                // update multiplied by the clock's seconds per tick.
                profile.EndFrame(double(FrameClock::ReadCounter() - clock.lastCounter) * clock.secondsPerTick *
                                 1000.0);
            }
            const double frameEnd = SteadySeconds();
            // Each frame span runs from the end of the previous frame (or the play start), so time
            // spent handling events is included in the next frame.
            frameSeconds.push_back(frameEnd - frameStart);
            frameStart = frameEnd;
            ++frames;
            if (commandLine.frameLimit >= 0 && frames >= commandLine.frameLimit) services.quit = true;
            const double frameTime = frameSeconds.back();
            ++framesSinceStatus;
            timeSinceStatus += frameTime;
            // A status line ten times a second is plenty, and costs nothing a frame notices.
            const bool last = services.quit || StopSignals::Requested() || pastEnd();
            // For example, at about 16.7 ms a frame an update comes every sixth frame. Six frames
            // over 0.1002 s show roughly 59.9 fps and 16.7 ms.
            if (lastStatus < 0.0 || frameEnd - lastStatus >= 0.1 || last) {
                if (timeSinceStatus > 0.0) {
                    shownFps = double(framesSinceStatus) / timeSinceStatus;
                    shownMs = timeSinceStatus * 1000.0 / double(framesSinceStatus);
                }
                framesSinceStatus = 0;
                timeSinceStatus = 0.0;
                lastStatus = frameEnd;
                PlayStatus shown;
                shown.productionSeconds = player->NextFrameSeconds();
                shown.endSeconds = endSeconds;
                shown.framesPerSecond = shownFps;
                shown.frameMilliseconds = shownMs;
                shown.capture = capture;
                shown.frames = capture ? video.FramesWritten() : frames;
                shown.totalFrames = totalFrames;
                status.Status(shown, last);
            }
        }
        status.Finish();
        // Wall time of the playback loop alone (no loading), for comparing with other runs. The
        // median is what a frame costs once the first frames' one-off work is done.
        const double playedSeconds = SteadySeconds() - playStart;
        double median = 0.0;
        if (!frameSeconds.empty()) {
            // nth_element puts the element at index size/2 in sorted position. With four frames,
            // that is the third smallest, the upper of the two middle values.
            auto middle = frameSeconds.begin() + std::ptrdiff_t(frameSeconds.size() / 2);
            std::nth_element(frameSeconds.begin(), middle, frameSeconds.end());
            median = *middle;
        }
        NoticeLine("Played %lld frames in %.3f s (%.3f ms a frame, median %.3f ms)", frames, playedSeconds,
                frames > 0 ? playedSeconds * 1000.0 / double(frames) : 0.0, median * 1000.0);
        if (StopSignals::Requested())
            NoticeLine("Stopped by %s", StopSignals::Received() == SIGINT ? "SIGINT (Ctrl-C)" : "SIGTERM");
        // A stopped run with no frames drops the file with a note. An unstopped run with no frames
        // is fatal. Otherwise the encoder is finished and any failure there is fatal.
        if (videoStarted && StopSignals::Requested() && video.FramesWritten() == 0) {
            video.Abandon();
            NoticeLine("No frames captured: %s was not written", commandLine.videoPath.c_str());
        } else if (videoStarted) {
            std::string error;
            if (video.FramesWritten() == 0) {
                video.Abandon();
                FatalError(("No frames to capture: " + commandLine.videoPath + " was not written").c_str());
            }
            if (!video.Finish(error)) FatalError(("Video capture failed: " + error).c_str());
            NoticeLine("Wrote %s: %lld frames", commandLine.videoPath.c_str(), video.FramesWritten());
        }

        if (profile.Active()) {
            std::string error;
            if (!profile.Finish(error)) FatalError(error.c_str());
        }
        // Resident memory is sampled only when there are several repetitions. The closing growth
        // figure compares the last sample with the first.
        if (commandLine.repeat > 1) {
            resident.push_back(ResidentKilobytes());
            NoticeLine("Repetition %lld of %lld: %lld frames, resident %lld KiB", repetition + 1, commandLine.repeat,
                    frames, resident.back());
        }
    }
    if (resident.size() > 1) {
        std::string samples;
        for (long long kib : resident) samples += (samples.empty() ? "" : " ") + std::to_string(kib);
        NoticeLine("Resident KiB after each repetition: %s (growth from the first %+lld KiB)", samples.c_str(),
                resident.back() - resident.front());
    }

    // Shutdown: the render context, the music output, the project, the rest of the player; the
    // services go last, when they leave scope.
    player->ReleaseRenderContext();
    // The player goes before the services, which leave scope after this return.
    player.reset();
    // The exit code comes from StopSignals, so a run ended by a signal can report that.
    return StopSignals::ExitCode();
}
