// The sample production's sections, a frame each as the player draws it, against one bare
// full-screen pass at the same size in the same run: the figure holds on a busy machine.
// Run from anywhere; it plays the repository's demo.opr_b. The argument is the width (16:9).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "GpuTiming.h"
#include "app/ConfigFile.h"
#include "app/EngineServices.h"
#include "app/Player.h"
#include "deferred/CopyPass.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/Screen.h"
#include "platform/DebugOutput.h"

namespace {

struct Section {
    const char* name;
    float seconds;  // four seconds into it, as the README's table of frame times
};
constexpr Section kSections[] = {{"intro", 4}, {"rise", 20}, {"groove", 36}, {"break", 52},
                                 {"drive", 68}, {"drive2", 84}, {"climax", 100}, {"outro", 116}};

struct Playback {
    std::unique_ptr<EngineServices> services;
    std::unique_ptr<Player> player;
};

Playback& GetPlayback() {
    static Playback* playback = [] {
        std::filesystem::current_path(QUOLM_SOURCE_DIR);
        ForceHeadless(true);
        ConfigSettings config;
        config.width = 640;
        config.height = 360;
        config.fullscreen = false;
        auto p = new Playback;
        p->services = std::make_unique<EngineServices>(config);
        PlayerOptions options;
        options.drawProgress = false;
        options.music = false;
        options.fixedStep = true;
        p->player = std::make_unique<Player>(*CurrentScreen(), options);
        p->player->Initialise();
        p->player->Load();
        return p;
    }();
    return *playback;
}

void BM_Section(benchmark::State& state) {
    const Section& section = kSections[state.range(0)];
    Playback& p = GetPlayback();
    Screen& screen = *CurrentScreen();
    const int width = int(state.range(1)), height = width * 9 / 16;
    if (screen.Width() != width || screen.Height() != height) screen.Resize(width, height);
    DrawContext& draw = screen.GetAdapter().GetDrawContext();
    // The simulations are brought to the section's time first, untimed; each iteration is the
    // next frame of a play-through.
    draw.ClearState();
    p.player->RenderAt(section.seconds);
    int frame = 1;
    RenderContext& ctx = p.player->Context();
    const RenderStateDesc copy = CopyRenderStateDesc();
    const StageTimes times = TimeAgainstBaseline(
        state, [&] { draw.ClearState(); },
        [&] {
            if (ctx.currentImage)
                CopyPass(ctx, *screen.BackBuffer(), *ctx.currentImage, Region{0, 0, width, height}, copy);
        },
        [&] { p.player->RenderAt(section.seconds + float(frame++) / 60.0f); }, WallClock::On);
    ReportRatios(state, times, WallClock::On);
    state.counters["frame_ms"] = times.wallStage * 1000.0 / double(state.iterations());
    state.counters["bare_ms"] = times.wallBaseline * 1000.0 / double(state.iterations());
    state.SetLabel(section.name);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int width : {640, 1280})
        for (int k = 0; k < int(std::size(kSections)); ++k) b->Args({k, width});
}
BENCHMARK(BM_Section)->Apply(Sizes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
