#include "app/Player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <set>

#include "base/Diagnostics.h"
#include "base/FrameClock.h"
#include "app/ProductionFolder.h"
#include "app/TerminalProgress.h"
#include "deferred/CopyPass.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "device/TextOverlay.h"
#include "document/HistoryPreRoll.h"
#include "document/ProjectFile.h"
#include "document/ProjectMerge.h"
#include "document/Timeline.h"
#include "graph/WarmUp.h"
#include "platform/AudioDevice.h"
#include "platform/ImageWriters.h"
#include "platform/MusicChannel.h"
#include "platform/StopSignals.h"
#include "platform/VideoEncoder.h"

namespace {

ShaderEntryPoints ProgressEntries() {
    ShaderEntryPoints entries;
    entries.vertex = "VS";
    entries.pixel = "PS";
    return entries;
}

const ShaderProgramRegistrar kProgressProgram("progressBar", ProgressEntries());

}  // namespace

Matrix4 DefaultProjection(float aspect) {
    constexpr float kCotHalfFov = 2.4142137f;  // 1 / tan(22.5 degrees)
    Matrix4 m;
    m.m[0][0] = kCotHalfFov / aspect;
    m.m[1][1] = kCotHalfFov;
    m.m[2][2] = 1.0001f;
    m.m[2][3] = 1.0f;
    m.m[3][2] = -0.10001f;
    return m;
}

std::string Player::FrameDumpName(long long frame) {
    char name[64];
    std::snprintf(name, sizeof name, "framedump/frame_%06lld.tiff", frame);
    return name;
}

Player::Player(Screen& screen, const PlayerOptions& options)
    : screen_(screen), options_(options), copyState_(CopyRenderStateDesc()) {
    if (options_.frameDump || options_.video) {
        options_.music = false;
        options_.fixedStep = true;
    }
    if (options_.fixedStep) options_.realtime = false;
}

Player::~Player() {
    ReleaseRenderContext();
    // A later player (another repetition) must not find this project through the global.
    if (CurrentProject() == &project_) SetCurrentProject(nullptr);
    music_.reset();
    if (audioAvailable_) ShutDownAudioOutput();
}

void Player::Initialise() {
    ctx_ = RenderContext{};
    ctx_.loading = true;
    if (!options_.music) return;
    audioAvailable_ = InitAudioOutput(audioError_);
}

bool Player::Load() {
    const double loadStart = SteadySeconds();
    std::unique_ptr<ShaderProgram> progress;
    if (options_.drawProgress) {
        progress = std::make_unique<ShaderProgram>();
        if (!BuildBuiltInProgram("progressBar", ProgressEntries(), *progress)) progress.reset();
    }
    if (options_.textProgress) terminal_ = std::make_unique<TerminalProgress>(stderr, true);

    project_.Initialise();

    ctx_.screenWidth = screen_.Width();
    ctx_.screenHeight = screen_.Height();
    outputRing_.CreateScreenSized(screen_.GetAdapter(), uint32_t(screen_.Width()), uint32_t(screen_.Height()));
    loadingTarget_ = outputRing_.Next();
    ctx_.region = Region{0, 0, screen_.Width(), screen_.Height()};
    ctx_.camera.projection = DefaultProjection(float(screen_.Width()) / float(screen_.Height()));
    // A first chain creates the pools, the G-buffer set and the shared passes now, so warm-up finds
    // them and the first frame compiles nothing.
    ResetRenderContext(ctx_);
    ctx_.currentImage = &loadingTarget_->Texture();

    std::string error;
    loadError_.clear();
    if (!LoadProjectFile(options_.projectPath, project_, error)) {
        loadError_ = error;
        LogLine("%s", error.c_str());
    }
    // Said before the warm-up, which is most of the loading time.
    if (const double end = ProductionEndSeconds(project_); options_.refuseStartPastEnd && options_.startSeconds >= end) {
        char text[160];
        std::snprintf(text, sizeof text, "--start %g is at or beyond the production's end (%g s)",
                      options_.startSeconds, end);
        loadError_ = text;
        return false;
    }

    if (!project_.musicPath.empty() && options_.music) {
        // An output that cannot be opened is no output, whatever stage found it.
        bool noOutput = !audioAvailable_;
        std::string why = audioError_;
        if (audioAvailable_) {
            bool outputFailed = false;
            music_ = LoadMusic(project_.musicPath, error, &outputFailed);
            if (!music_ && outputFailed) {
                noOutput = true;
                why = error;
            }
        }
        const char* clock = options_.realtime ? "time follows the clock (--realtime)"
                                              : "time advances 1/60 s per frame (--realtime follows the clock)";
        if (!music_ && noOutput)
            NoticeLine("no audio output (%s): %s", why.c_str(), clock);
        else if (!music_)
            NoticeLine("Music %s not playing (%s): %s", DisplayPath(project_.musicPath).c_str(), error.c_str(), clock);
    }

    SetCurrentProject(&project_);

    const int total = project_.OperatorCount();
    int done = 0;
    warmedUp_ = WarmUpProject(
        project_, ctx_,
        [&](float fraction) {
            ++done;
            lastProgress_ = fraction;
            if (progress) DrawProgress(progress.get(), fraction);
            if (terminal_) terminal_->Loading(done, total, SteadySeconds() - loadStart);
        },
        [&](RenderContext& ctx) { ctx.currentImage = &loadingTarget_->Texture(); },
        [&] { return StopSignals::Requested(); });
    if (terminal_) terminal_->Finish();
    loadInterrupted_ = StopSignals::Requested();
    if (loadInterrupted_) NoticeLine("Loading interrupted after %d of %d operators", done, total);

    progress.reset();
    ctx_.loading = false;
    // Without it a start shows the simulations at rest at the start time.
    if (!loadInterrupted_) PreRoll(std::max(options_.startSeconds, 0.0));

    if (music_ && !loadInterrupted_) {
        music_->Play(options_.startSeconds);
        musicStarted_ = music_->IsActive();
    }
    // Without music the frame counter carries the start.
    frameCounter_ = (long long)(options_.startSeconds * 60.0 + 0.5);
    if (frameCounter_ < 0) frameCounter_ = 0;
    return loadError_.empty();
}

void Player::DrawProgress(ShaderProgram* program, float fraction) {
    GlobalFrameClock().UpdateClock();
    DrawContext& draw = screen_.GetAdapter().GetDrawContext();
    draw.ClearState();
    for (int slot = 0; slot < kConstantBufferSlots; ++slot) {
        ConstantBuffer* buffer = program->GetConstantBuffer(slot);
        if (!buffer || !buffer->Find("gProgress")) continue;
        buffer->Begin();
        buffer->Set("gProgress", fraction);
        buffer->End();
    }
    TargetSet targets;
    targets.colorTargets[0] = screen_.BackBuffer();
    targets.clearFlags = TargetSet::kClearColor | TargetSet::kClearDepthStencil;
    targets.right = screen_.Width();
    targets.bottom = screen_.Height();
    targets.reserved[0] = screen_.Width();
    targets.reserved[1] = screen_.Height();
    draw.BindTargets(targets);
    MeshBuffers strip;
    strip.flags = MeshBuffers::kTriangleStrip << MeshBuffers::kTopologyShift;
    strip.vertexCount = 4;
    DrawItem item;
    item.program = program;
    item.mesh = &strip;
    draw.Draw(item);
    draw.UnbindTargets();
    screen_.Present(options_.vsync ? 1 : 0);
    ++progressFrames_;
}

double Player::NextFrameSeconds() {
    if (music_ && musicStarted_ && music_->IsActive()) return music_->PositionSeconds();
    if (options_.realtime && realtimeStarted_ && paused_) return pausedSeconds_;
    if (options_.realtime) return realtimeStarted_ ? SteadySeconds() - realtimeOrigin_ : options_.startSeconds;
    // Divided, not summed or multiplied by a rounded step, so that a start at S and playing
    // through to S reach the same time.
    return double(frameCounter_) / 60.0;
}

float Player::NextFrameTime() { return float(NextFrameSeconds()); }

bool Player::RenderAt(float t) {
    if (std::isfinite(t)) PreRoll(double(t));
    ProductionClock clock;
    clock.time = t;
    clock.frame = std::isfinite(t) ? (long long)std::llround(double(t) * 60.0) : 0;
    return RenderClock(clock);
}

void Player::PreRoll(double seconds) {
    preRollFrames_ = 0;
    if (!std::isfinite(seconds)) return;
    const long long target = (long long)std::llround(seconds * 60.0);
    const PreRollPlan plan = PlanPreRoll(project_, seconds, kPreRollCapSeconds);
    // The first frame at or after the start: the first a play-through shows the clip in.
    const long long first = std::min(target, (long long)std::ceil(plan.start * 60.0 - 1e-6));
    if (plan.capped)
        NoticeLine("Seek to %.2f s: the simulations of clip '%s' run from %.2f s; only the last %.0f s are replayed",
                   seconds, plan.clipName.c_str(), plan.clipStart, kPreRollCapSeconds);
    long long from = first;
    if (historyFrom_ == first && historyTo_ >= first - 1 && historyTo_ < target) {
        from = historyTo_ + 1;
    } else {
        RewindHistory(project_);
        historyFrom_ = first;
        historyTo_ = first - 1;
    }
    for (long long frame = from; frame < target; ++frame) {
        if (StopSignals::Requested()) {
            historyFrom_ = -1;
            return;
        }
        ProductionClock clock;
        clock.time = double(frame) / 60.0;
        clock.frame = frame;
        RenderClock(clock, false);
        ++preRollFrames_;
    }
}

bool Player::RenderClock(const ProductionClock& shown, bool show) {
    // Only frames at exact 1/60 s steps continue the history a later PreRoll may go on from. The
    // operators see the time as a float, so a time given as one (RenderAt) counts as exact within
    // a few of its units in the last place; a fixed bound would refuse every step past 32 s.
    const double exact = double(shown.frame) / 60.0;
    const double floatTolerance = 4.0 * double(std::numeric_limits<float>::epsilon()) * std::max(1.0, std::abs(exact));
    if (historyFrom_ >= 0 && shown.frame == historyTo_ + 1 && std::abs(shown.time - exact) <= floatTolerance)
        historyTo_ = shown.frame;
    else
        historyFrom_ = -1;
    ctx_.clock = shown;
    if (options_.fixedStep) {
        ctx_.clock.delta = 1.0f / 60.0f;
    } else {
        // Steps follow the shown time; going back or a stall steps at most 0.1 s.
        const double step = shownAny_ ? shown.time - lastShown_ : 0.0;
        ctx_.clock.delta = std::isfinite(step) ? float(std::clamp(step, 0.0, 0.1)) : 0.0f;
    }
    lastShown_ = shown.time;
    shownAny_ = true;
    const float t = float(shown.time);

    DrawContext& draw = screen_.GetAdapter().GetDrawContext();
    const float depthClear[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    draw.ClearTarget(*screen_.Depth(), depthClear);
    ctx_.depthTarget = screen_.Depth();

    ImageBuffer* output = outputRing_.Next();
    ctx_.currentImage = output ? &output->Texture() : nullptr;

    ctx_.camera.projection = DefaultProjection(float(screen_.Width()) / float(screen_.Height()));
    ctx_.region = Region{0, 0, screen_.Width(), screen_.Height()};
    ctx_.screenWidth = screen_.Width();
    ctx_.screenHeight = screen_.Height();
    ResetRenderContext(ctx_);

    float time = t;
    if (!Step(project_, time, ctx_)) return false;

    if (show && ctx_.currentImage && ctx_.currentImage != screen_.BackBuffer()) {
        // An 8-bit back buffer (the screen, frame dumps, video) bands in 1/255 steps undithered.
        CopyPassOptions options;
        options.dither = ((screen_.BackBuffer()->Desc().format >> 8) & 0xFF) == 2;
        CopyPass(ctx_, *screen_.BackBuffer(), *ctx_.currentImage, Region{0, 0, screen_.Width(), screen_.Height()},
                 copyState_, options);
    }
    return true;
}

bool Player::Frame() {
    if (music_ && musicStarted_ && !music_->IsActive()) return false;
    const bool realtime = options_.realtime && !(music_ && musicStarted_);
    if (realtime && !realtimeStarted_) {
        realtimeOrigin_ = SteadySeconds() - options_.startSeconds;
        realtimeStarted_ = true;
    }
    ProductionClock clock;
    clock.time = NextFrameSeconds();
    // Frames skipped while late are counted, so the frame number stays time x 60.
    clock.frame = realtime ? (long long)std::llround(clock.time * 60.0) : frameCounter_;
    if (realtime) frameCounter_ = clock.frame;
    if (!RenderClock(clock)) return false;
    if (!overlay_.empty()) TextOverlay::Draw(*screen_.BackBuffer(), overlay_, TextOverlay::ScaleFor(screen_.Height()));
    if (options_.frameDump) DumpFrame();
    if (options_.video) CaptureVideoFrame();
    // Held without music or steady clock, the counter is the time.
    if (!paused_ || realtime || (music_ && musicStarted_)) ++frameCounter_;
    return true;
}

void Player::Seek(double seconds) {
    const double end = EndSeconds();
    if (!std::isfinite(seconds)) return;
    // The last frame, not the end: a seek keeps the production playing.
    seconds = std::clamp(seconds, 0.0, std::max(0.0, end - 1.0 / 60.0));
    // Before the music moves: the replay takes time.
    PreRoll(seconds);
    if (music_ && musicStarted_) music_->Seek(seconds);
    if (options_.realtime && realtimeStarted_) {
        realtimeOrigin_ = SteadySeconds() - seconds;
        pausedSeconds_ = seconds;
    } else if (options_.realtime) {
        options_.startSeconds = seconds;
    }
    if (!(music_ && musicStarted_) && !options_.realtime) frameCounter_ = (long long)std::llround(seconds * 60.0);
}

void Player::SetPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) {
        if (options_.realtime && realtimeStarted_) pausedSeconds_ = SteadySeconds() - realtimeOrigin_;
        if (music_ && musicStarted_) music_->Pause();
    } else {
        if (options_.realtime && realtimeStarted_) realtimeOrigin_ = SteadySeconds() - pausedSeconds_;
        if (music_ && musicStarted_) music_->Resume();
    }
    paused_ = paused;
}

void Player::StepFrame() {
    if (!paused_) return;
    if (!(music_ && musicStarted_) && !options_.realtime) {
        // The last frame at most: a step keeps the production playing, as a seek does.
        frameCounter_ = std::min(frameCounter_ + 1, std::max(0ll, (long long)std::llround(EndSeconds() * 60.0) - 1));
        return;
    }
    // Held on the music or the steady clock: the time moves on, simulations step from their state.
    const double seconds = std::min(NextFrameSeconds() + 1.0 / 60.0, std::max(0.0, EndSeconds() - 1.0 / 60.0));
    if (music_ && musicStarted_) music_->Seek(seconds);
    if (options_.realtime && realtimeStarted_) {
        realtimeOrigin_ = SteadySeconds() - seconds;
        pausedSeconds_ = seconds;
    } else if (options_.realtime) {
        options_.startSeconds = seconds;
    }
}

bool Player::ReloadProject(std::string& error, const std::function<bool(const Operator&)>& rebuild) {
    auto fresh = std::make_unique<Project>();
    fresh->Initialise();
    if (!LoadProjectFile(options_.projectPath, *fresh, error)) return false;
    const double now = NextFrameSeconds();
    const bool wasPaused = paused_;
    SetPaused(true);
    const ProjectMerge merge = KeepUnchangedOperators(project_, *fresh, rebuild);
    // The operators not taken over go before the new ones warm up, so their device objects are
    // not held twice.
    std::swap(project_.graphs, fresh->graphs);
    std::swap(project_.tracks, fresh->tracks);
    std::swap(project_.musicPath, fresh->musicPath);
    fresh.reset();
    lastReload_ = {int(merge.built.size()), merge.kept, false};
    ctx_.loading = true;
    ResetRenderContext(ctx_);
    ctx_.currentImage = loadingTarget_ ? &loadingTarget_->Texture() : nullptr;
    WarmUpOperators(project_, merge.built, ctx_,
                    [&](RenderContext& ctx) { ctx.currentImage = loadingTarget_ ? &loadingTarget_->Texture() : nullptr; });
    ctx_.loading = false;
    if (ReloadNeedsReplay(merge, now)) {
        // New operators have seen none of the frames shown, and kept ones may have been fed by
        // what changed: the seek replays from their clip's start.
        lastReload_.replayed = true;
        shownAny_ = false;
        historyFrom_ = -1;
        Seek(now);
    }
    SetPaused(wasPaused);
    return true;
}

bool Player::ReloadNeedsReplay(const ProjectMerge& merge, double now) const {
    if (merge.changedGraphs.empty() && !merge.timelineChanged) return false;
    const PreRollPlan plan = PlanPreRoll(project_, now, kPreRollCapSeconds);
    if (plan.start >= now) return false;  // nothing with history plays now
    if (merge.timelineChanged) return true;
    // Graphs shown between the replay's start and now: what the simulations there have seen.
    std::set<int32_t> shown;
    for (const Track& track : project_.tracks)
        for (const auto& clip : track.clips)
            if (double(clip->start) <= now && double(clip->end) > plan.start) shown.insert(clip->graphId);
    const HistoryReads reads = WhatHistoryReads(project_, shown, merge.built);
    if (reads.built) return true;
    if (!reads.otherGraphs) return false;
    for (int32_t id : GraphsReachedFrom(project_, shown))
        if (merge.changedGraphs.count(id)) return true;
    return false;
}

void Player::UseMusic(std::unique_ptr<MusicChannel> music) {
    const double now = NextFrameSeconds();
    music_ = std::move(music);
    musicStarted_ = false;
    if (!music_) return;
    music_->Play(now);
    musicStarted_ = music_->IsActive();
    if (paused_) music_->Pause();
}

void Player::DumpFrame() {
    GpuResource& staging = *screen_.Staging();
    staging.CopyFrom(*screen_.BackBuffer());
    const std::string name = FrameDumpName(frameCounter_);
    std::error_code ignored;
    std::filesystem::create_directory("framedump", ignored);
    MappedSubresource mapped = staging.Map(MapMode::Read);
    RgbaImageView image{static_cast<const uint8_t*>(mapped.data), staging.Width(), staging.Height(), mapped.rowPitch};
    std::string error;
    const bool written = WriteTiffRgba8(name, image, error);
    staging.Unmap();
    if (!written) FatalError(("Could not write " + name + ": " + error).c_str());
}

void Player::CaptureVideoFrame() {
    GpuResource& staging = *screen_.Staging();
    staging.CopyFrom(*screen_.BackBuffer());
    MappedSubresource mapped = staging.Map(MapMode::Read);
    RgbaImageView image{static_cast<const uint8_t*>(mapped.data), staging.Width(), staging.Height(), mapped.rowPitch};
    std::string error;
    const bool written = options_.video->WriteFrame(image, error);
    staging.Unmap();
    if (!written) {
        options_.video->Abandon();
        FatalError(("Video capture failed: " + error).c_str());
    }
}

double Player::EndSeconds() const {
    double end = 0.0;
    for (const Track& track : project_.tracks)
        for (const auto& clip : track.clips) end = std::max(end, double(clip->end));
    return end;
}

void Player::ReleaseRenderContext() {
    ctx_.currentImage = nullptr;
    ctx_.depthTarget = nullptr;
    loadingTarget_ = nullptr;
    outputRing_.Release();
}
