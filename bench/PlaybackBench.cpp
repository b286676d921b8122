// The player's per-frame step, the frame dump, and the time to the first frame of the sample.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device/DisplaySettings.h"
#include "app/Player.h"
#include "deferred/CopyPass.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "document/ProjectFile.h"
#include "graph/RenderContext.h"
#include "platform/GraphicsContext.h"
#include "platform/ImageWriters.h"

namespace fs = std::filesystem;

// The replacement pair below is matched; GCC cannot see that across inlining.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Every allocation of the process is counted, so a loop can prove it allocates nothing.
static std::atomic<long long> g_allocations{0};
void* operator new(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kWidth = 1280, kHeight = 720;

struct Fixture {
    std::unique_ptr<GraphicsContext> context;
    std::string production;
    std::unique_ptr<Player> player;
};

// One headless 1280 x 720 screen and an empty production: one clip showing a graph that draws
// nothing, so what is measured is the step itself.
Fixture& GetFixture() {
    static Fixture* f = [] {
        auto fixture = new Fixture;
        std::string error;
        fixture->context = CreateHeadlessContext(error);
        if (!fixture->context) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        DisplaySettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        SetCurrentScreen(std::make_unique<Screen>(*fixture->context, settings));
        Project project;
        project.Initialise();
        project.tracks[0].clips[0]->end = 1e9f;
        fixture->production = (fs::temp_directory_path() / ("quolm_bench_empty_" + std::to_string(getpid()) + ".opr_b")).string();
        if (!SaveProjectFile(fixture->production, project, error)) std::exit(1);
        PlayerOptions options;
        options.projectPath = fixture->production;
        options.drawProgress = false;
        options.music = false;
        fixture->player = std::make_unique<Player>(*CurrentScreen(), options);
        fixture->player->Initialise();
        fixture->player->Load();
        return fixture;
    }();
    return *f;
}

// The per-frame step (depth clear, ring, projection, chain reset, timeline, copy to the back
// buffer): CPU time on this thread. The GPU work is finished outside the timed part.
// The argument is the screen width (16:9): at 64 the GPU's share is negligible and the CPU time is
// the step's own overhead.
void UseScreenWidth(int width) {
    Screen& screen = *CurrentScreen();
    const int height = width * 9 / 16;
    if (screen.Width() != width || screen.Height() != height) screen.Resize(width, height);
}

void BM_FrameStepEmptyProduction(benchmark::State& state) {
    Fixture& f = GetFixture();
    UseScreenWidth(int(state.range(0)));
    Screen& screen = *CurrentScreen();
    for (int i = 0; i < 5; ++i) {  // first frames create pooled targets
        f.player->Frame();
        screen.Present(0);
    }
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_allocations.load(std::memory_order_relaxed);
        const bool going = f.player->Frame();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(going);
        state.PauseTiming();
        screen.Present(0);
        state.ResumeTiming();
    }
    state.counters["allocs_per_frame"] = double(allocations) / double(state.iterations());
}
BENCHMARK(BM_FrameStepEmptyProduction)->Unit(benchmark::kMicrosecond)->Arg(64)->Arg(kWidth);

// Baseline: the chain reset alone (G-buffer set taken and its five targets cleared, transforms,
// lists, camera, material), which the step runs once.
void BM_ChainResetAlone(benchmark::State& state) {
    Fixture& f = GetFixture();
    UseScreenWidth(int(state.range(0)));
    Screen& screen = *CurrentScreen();
    RenderContext& ctx = f.player->Context();
    ctx.screenWidth = screen.Width();
    ctx.screenHeight = screen.Height();
    for (auto _ : state) {
        ResetRenderContext(ctx);
        state.PauseTiming();
        screen.Present(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChainResetAlone)->Unit(benchmark::kMicrosecond)->Arg(64)->Arg(kWidth);

// Baseline: the copy pass alone, which the step runs once.
void BM_CopyPassAlone(benchmark::State& state) {
    Fixture& f = GetFixture();
    UseScreenWidth(int(state.range(0)));
    Screen& screen = *CurrentScreen();
    RenderContext& ctx = f.player->Context();
    GpuResource* image = ctx.currentImage;
    const RenderStateDesc copy = CopyRenderStateDesc();
    for (auto _ : state) {
        CopyPass(ctx, *screen.BackBuffer(), *image, Region{0, 0, screen.Width(), screen.Height()}, copy);
        state.PauseTiming();
        screen.Present(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CopyPassAlone)->Unit(benchmark::kMicrosecond)->Arg(64)->Arg(kWidth);

std::vector<uint8_t> FramePixels() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t((i * 7) ^ (i >> 11));
    return pixels;
}

const std::string& DumpPath() {
    static const std::string path = (fs::temp_directory_path() / ("quolm_bench_frame_" + std::to_string(getpid()) + ".tiff")).string();
    return path;
}

// The frame dump's writer on a 1280 x 720 frame.
void BM_FrameDumpWrite(benchmark::State& state) {
    const std::vector<uint8_t> pixels = FramePixels();
    const RgbaImageView image{pixels.data(), kWidth, kHeight, kWidth * 4};
    std::string error;
    for (auto _ : state)
        if (!WriteTiffRgba8(DumpPath(), image, error)) state.SkipWithError(error.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_FrameDumpWrite)->Unit(benchmark::kMillisecond);

// Baseline: the same bytes through libtiff with nothing around it.
void BM_BareLibtiffWrite(benchmark::State& state) {
    const std::vector<uint8_t> pixels = FramePixels();
    for (auto _ : state) {
        TIFF* tiff = TIFFOpen(DumpPath().c_str(), "w");
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
        TIFFWriteEncodedStrip(tiff, 0, const_cast<uint8_t*>(pixels.data()), tmsize_t(pixels.size()));
        TIFFClose(tiff);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}
BENCHMARK(BM_BareLibtiffWrite)->Unit(benchmark::kMillisecond);

// The whole dump of the screen's frame: read back the back buffer, write the file.
void BM_FrameDumpWithReadBack(benchmark::State& state) {
    GetFixture();
    UseScreenWidth(kWidth);
    Screen& screen = *CurrentScreen();
    std::string error;
    for (auto _ : state) {
        GpuResource& staging = *screen.Staging();
        staging.CopyFrom(*screen.BackBuffer());
        MappedSubresource mapped = staging.Map(MapMode::Read);
        const RgbaImageView image{static_cast<const uint8_t*>(mapped.data), staging.Width(), staging.Height(),
                                  mapped.rowPitch};
        if (!WriteTiffRgba8(DumpPath(), image, error)) state.SkipWithError(error.c_str());
        staging.Unmap();
    }
}
BENCHMARK(BM_FrameDumpWithReadBack)->Unit(benchmark::kMillisecond);

// Time to the first frame of the sample production, as a process: loading, warm-up, one frame.
// The binary variant first writes data/binShaders with the shader tool.
fs::path SampleFolder(bool binary) {
    const fs::path root = fs::temp_directory_path() / ((binary ? "quolm_bench_sample_bin_" : "quolm_bench_sample_hlsl_") +
                                                       std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    const fs::path source = QUOLM_SOURCE_DIR;
    fs::copy_file(source / "demo.opr_b", root / "demo.opr_b");
    std::ofstream(root / "config.ini") << "width 1280\nheight 720\nvsync 0\n";
    for (const char* sub : {"shaders", "textures", "meshes"})
        if (fs::exists(source / "data" / sub)) fs::create_directory_symlink(source / "data" / sub, root / "data" / sub);
    if (binary) {
        const std::string command = "cd '" + root.string() + "' && '" QUOLM_BINARY_DIR "/quolm-tool' shaders >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !fs::is_directory(root / "data" / "binShaders"))
            std::fprintf(stderr, "could not write the binary shader folder\n");
    }
    return root;
}

void TimeToFirstFrame(benchmark::State& state, bool binary) {
    const fs::path root = SampleFolder(binary);
    const std::string command = "cd '" + root.string() + "' && '" QUOLM_BINARY_DIR "/quolm' --headless --frames 1 >/dev/null 2>&1";
    for (auto _ : state) {
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the player failed");
    }
}
void BM_TimeToFirstFrameHlsl(benchmark::State& state) { TimeToFirstFrame(state, false); }
void BM_TimeToFirstFrameBinary(benchmark::State& state) { TimeToFirstFrame(state, true); }
BENCHMARK(BM_TimeToFirstFrameHlsl)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_TimeToFirstFrameBinary)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
