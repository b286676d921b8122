#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/RenderStateDesc.h"
#include "document/Project.h"
#include "graph/RenderContext.h"
#include "image/ImageBuffer.h"

class GpuResource;
struct ProjectMerge;
class MusicChannel;
class Screen;
class ShaderProgram;
class TerminalProgress;
class VideoEncoder;

// Where frames go besides the screen, and where time comes from.
struct PlayerOptions {
    std::string projectPath = "demo.opr_b";
    // Every frame is written to framedump/; time steps 1/60 s per frame; no music.
    bool frameDump = false;
    // Every frame goes to this encoder; time steps 1/60 s per frame; no music is played.
    VideoEncoder* video = nullptr;
    // Playback starts here: the music is positioned there, or the frame counter starts at it x 60.
    double startSeconds = 0.0;
    // Loading frames: the drawn bar, and the text bar on standard error (only on a terminal).
    bool drawProgress = true;
    bool textProgress = false;
    bool vsync = false;
    // False keeps the music silent (the render tool, tests).
    bool music = true;
    // The production clock steps exactly 1/60 s a frame, whatever the times rendered (implied by
    // frameDump and video; the render tool sets it).
    bool fixedStep = false;
    // Without music, time follows the monotonic clock from the first frame (late frames are
    // skipped, not slowed down); ignored with fixedStep.
    bool realtime = false;
    // Load fails before the warm-up when the start is at or beyond the production's last clip.
    bool refuseStartPastEnd = false;
};

// The production being played: project, render context, music, loading phase and per-frame step.
class Player {
public:
    Player(Screen& screen, const PlayerOptions& options);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Starts the audio output; without one the production runs on the frame counter.
    void Initialise();
    // Reads the project, warms every operator up with progress frames, starts the music. False
    // (with LoadError) when the project file was missing or damaged: what could be read is loaded.
    // A stop signal ends the warm-up between operators; nothing is started then.
    bool Load();
    const std::string& LoadError() const { return loadError_; }
    bool LoadInterrupted() const { return loadInterrupted_; }
    // One frame of playback; false when it has ended (music stopped, no clip active).
    bool Frame();
    // The frame at global time t, exactly as Frame draws it, into the back buffer, with the
    // operators with history brought to t first (PreRoll). False when no clip is active at t.
    bool RenderAt(float t);
    // The time the next Frame will show.
    float NextFrameTime();
    // The same in double precision: frame / 60 exactly without music.
    double NextFrameSeconds();

    // Transport: moves the production time (clamped to [0, end]) and the music with it, the
    // operators with history brought there first (PreRoll); holds it (the music pauses, frames
    // show the same time); steps one frame of 1/60 s while held (simulations step on from their
    // state).
    void Seek(double seconds);
    void SetPaused(bool paused);
    bool Paused() const { return paused_; }
    void StepFrame();
    // Text over the next frames' picture, in it before it is dumped or captured; empty for none.
    void SetOverlay(std::vector<std::string> lines) { overlay_ = std::move(lines); }
    // Plays this channel instead of the project's music, from the current time (tests drive one
    // with a simulated output).
    void UseMusic(std::unique_ptr<MusicChannel> music);

    // Reads the project file again and, when it loads completely, plays it instead of the current
    // one from the same production time (the music is held meanwhile). Operators whose stored
    // record did not change are kept as they play, unless rebuild picks them (a file they read
    // changed); the others are built and warmed up without progress frames. The simulations are
    // replayed only when one that plays now reads something that changed. False with the
    // reason when it does not load: the current project plays on.
    bool ReloadProject(std::string& error, const std::function<bool(const Operator&)>& rebuild = {});
    // What the last reload built, kept and whether it replayed the simulations.
    struct ReloadSummary {
        int built = 0;
        int kept = 0;
        bool replayed = false;
    };
    const ReloadSummary& LastReload() const { return lastReload_; }

    // Brings the operators with history (simulations, feedback) to the state a play-through from
    // the start of their clip gives them at `seconds`: rewinds them, then evaluates every frame
    // from that start up to the frame before `seconds` at 1/60 s steps without showing it. At
    // most kPreRollCapSeconds are replayed (a notice says so). Load, Seek and RenderAt call it;
    // so does anything that replaces operators mid-play. RenderAt at increasing times goes on
    // from the previous frame instead of starting over.
    void PreRoll(double seconds);
    static constexpr double kPreRollCapSeconds = 30.0;
    // Frames evaluated by the last PreRoll.
    long long PreRollFrames() const { return preRollFrames_; }

    // Releases the render context's device objects (first step of shutdown).
    void ReleaseRenderContext();

    RenderContext& Context() { return ctx_; }
    Project& GetProject() { return project_; }
    long long FrameCounter() const { return frameCounter_; }
    bool MusicStarted() const { return musicStarted_; }
    MusicChannel* Music() { return music_.get(); }
    // Where the last clip ends, in seconds of production.
    double EndSeconds() const;
    // Operators warmed up and progress frames drawn by Load.
    int WarmedUp() const { return warmedUp_; }
    int ProgressFramesDrawn() const { return progressFrames_; }
    float LastProgress() const { return lastProgress_; }

    // framedump/frame_000000.tiff; six digits is a minimum width.
    static std::string FrameDumpName(long long frame);

private:
    // show: false for pre-roll frames, which stop short of the back buffer.
    bool RenderClock(const ProductionClock& clock, bool show = true);
    bool ReloadNeedsReplay(const ProjectMerge& merge, double now) const;
    void DrawProgress(ShaderProgram* program, float fraction);
    void DumpFrame();
    void CaptureVideoFrame();

    Screen& screen_;
    PlayerOptions options_;
    Project project_;
    RenderContext ctx_;
    ImageBufferRing outputRing_;
    ImageBuffer* loadingTarget_ = nullptr;
    RenderStateDesc copyState_;
    std::unique_ptr<MusicChannel> music_;
    bool audioAvailable_ = false;
    std::string audioError_;
    std::string loadError_;
    bool musicStarted_ = false;
    long long frameCounter_ = 0;
    // The last time shown, for the next frame's step.
    double lastShown_ = 0.0;
    bool shownAny_ = false;
    // The steady clock's reading at production time 0, for realtime play; set by the first frame.
    double realtimeOrigin_ = 0.0;
    bool realtimeStarted_ = false;
    bool loadInterrupted_ = false;
    bool paused_ = false;
    std::vector<std::string> overlay_;
    double pausedSeconds_ = 0.0;  // the held time when playing on the steady clock
    int warmedUp_ = 0;
    int progressFrames_ = 0;
    float lastProgress_ = 0.0f;
    std::unique_ptr<TerminalProgress> terminal_;
    // Frames historyFrom_ .. historyTo_ were evaluated in order at exact 1/60 s steps since the
    // operators with history were last rewound; historyFrom_ < 0 when that is not known.
    long long historyFrom_ = -1;
    long long historyTo_ = -1;
    long long preRollFrames_ = 0;
    ReloadSummary lastReload_;
};

// The default camera projection: 45 degrees vertical, near 0.1, far 1000, left-handed.
Matrix4 DefaultProjection(float aspect);
