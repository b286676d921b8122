// GPU cost of each post-processing and screen-space pass at 1280 x 720, and of whole post chains.
// Each figure is the counter "ratio": the pass's GPU time over one bare full-screen pass (the copy
// program into an RGBA16F target of the same size) timed with GL timer queries in the same
// iteration, and "wallRatio", the same ratio between glFinish calls (llvmpipe's timer queries see
// only part of its deferred rasterisation). A chain's ratio is the number of bare full-screen
// passes it costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "GpuTiming.h"
#include "device/DisplaySettings.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"
#include "image/HiZReflectionTracer.h"
#include "image/PostProcessManager.h"
#include "image/PixelSortingOp.h"
#include "image/SSFluidsOp.h"
#include "image/ScreenSpaceOperators.h"
#include "platform/GraphicsContext.h"

namespace {

// Every texture, the full region, the chain context and the camera aspect use this size, so the
// baseline copy and each pass always cover the same 1280 x 720 = 921,600 pixels, and the aspect is
// 1280 / 720, about 1.78.
constexpr int kWidth = 1280, kHeight = 720;

// One process-wide instance, built once by GetBench and shared by every benchmark in the file, so
// state left by one benchmark (fluid time, texture contents) carries into the next.
struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    // Not owning: the pointer is taken before the unique_ptr is moved into
    // SetCurrentPostProcessManager.
    PostProcessManager* manager = nullptr;
    // target and target2 are the two outputs a chain alternates between, copyTarget is written
    // only by the baseline copy, and reflection is the SSR intermediate handed to RunSsrPasses.
    std::unique_ptr<GpuResource> source, normals, material, depth, velocity, target, target2, copyTarget, reflection;
    std::unique_ptr<ShaderProgram> fog, engraver, ssrReflect, ssrBlur, copy;
    std::unique_ptr<PixelSorter> sorter;
    std::unique_ptr<FluidSolver> fluid;
    std::unique_ptr<HiZReflectionTracer> ssrTracer;
    // Advanced by 1/60 on each FluidFrame call, untimed warm-up calls included, and never reset
    // between benchmarks.
    float fluidTime = 0.0f;
    // Filled once in GetBench: a 60-degree perspective with near 0.1 and far 100.
    CameraBlock camera;
};

// Makes one kWidth x kHeight RGBA32F texture that can be both drawn into and sampled, filled from
// data, which must hold 1280 * 720 * 4 = 3,686,400 floats.
std::unique_ptr<GpuResource> Texture(Adapter& adapter, const std::vector<float>& data) {
    return std::make_unique<GpuResource>(
        &adapter,
        MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget | ResourceDesc::kShaderResource |
                             ResourceDesc::kUsageDefault,
                         FormatCode::RGBA32F, kWidth, kHeight),
        data.data());
}

// A function-local static: the lambda runs on the first call only, and the Bench it allocates is
// never freed. Any failure to make the context or build a shader ends the process with status 1
// before a benchmark runs.
Bench& GetBench() {
    static Bench* bench = [] {
        // The shader paths below are relative, so they resolve against the source directory
        // whatever the directory the benchmark is started from.
        std::filesystem::current_path(QUOLM_SOURCE_DIR);
        auto* b = new Bench;
        std::string error;
        b->context = CreateHeadlessContext(error);
        if (!b->context) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        DisplaySettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        // The screen must be current before CurrentScreen() is asked for its adapter on the next
        // line.
        SetCurrentScreen(std::make_unique<Screen>(*b->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        auto manager = std::make_unique<PostProcessManager>();
        manager->Initialize(adapter, *CurrentScreen());
        // Taken before the move: after std::move the local unique_ptr is null.
        b->manager = manager.get();
        SetCurrentPostProcessManager(std::move(manager));
        b->ctx.screenWidth = kWidth;
        b->ctx.screenHeight = kHeight;
        b->ctx.region = {0, 0, kWidth, kHeight};
        BeginChain(b->ctx, {kWidth, kHeight, true, true});

        // fieldOfView, nearDistance and farDistance repeat the 60, 0.1 and 100 given to the
        // projection.
        b->camera.projection = Matrix4::Perspective(60.0f, float(kWidth) / kHeight, 0.1f, 100.0f);
        b->camera.fieldOfView = 60.0f;
        b->camera.nearDistance = 0.1f;
        b->camera.farDistance = 100.0f;
        // A synthetic G-buffer, one RGBA float quad per pixel, appended row by row to match the
        // texture layout.
        std::vector<float> colour, normal, material, depth, velocity;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // View distance grows from 2 at the top row to just under 22 at the bottom, plus 3
                // on every other 40-column stripe, giving depth edges for SSAO, DOF and SSR; for x
                // = 45, y = 360: 2 + 10 + (1 % 2) * 3 = 15.
                const float z = 2.0f + 20.0f * float(y) / kHeight + ((x / 40) % 2) * 3.0f;
                // v stays in [0, 1], so red reaches 3 and the colour holds values above 1 for
                // bloom and tone mapping.
                const float v = 0.5f + 0.5f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
                colour.insert(colour.end(), {v * 3.0f, v, 1.0f - v, 1.0f});
                // The normal (0, 0.6, -0.8) has length 1 (0.36 + 0.64); its fourth channel carries
                // the view distance z.
                normal.insert(normal.end(), {0.0f, 0.6f, -0.8f, z});
                material.insert(material.end(), {0.5f, 0.0f, 0.04f, 0.0f});
                // far * (z - near) / (z * (far - near)) with near 0.1 and far 100, the same planes
                // as the camera; for z = 2 this gives 190 / 199.8, about 0.951.
                depth.insert(depth.end(), {100.0f * (z - 0.1f) / (z * 99.9f), 0, 0, 1});
                velocity.insert(velocity.end(), {0.02f * std::sin(float(y) * 0.05f), 0.01f, 0, 0});
            }
        b->source = Texture(adapter, colour);
        b->normals = Texture(adapter, normal);
        b->material = Texture(adapter, material);
        b->depth = Texture(adapter, depth);
        b->velocity = Texture(adapter, velocity);
        // The targets start as copies of the colour, so a pass that reads one before anything has
        // written it still sees valid data.
        b->target = Texture(adapter, colour);
        b->copyTarget = Texture(adapter, colour);
        const ShaderEntryPoints entries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
        b->target2 = Texture(adapter, colour);
        b->reflection = Texture(adapter, colour);
        LoadProgramByPath("data//shaders//fog.hlsl", entries, b->fog);
        LoadProgramByPath("data/shaders/imageShaders/engraver.hlsl", entries, b->engraver);
        LoadProgramByPath("data/shaders/ssr.hlsl", entries, b->ssrReflect);
        LoadProgramByPath("data/shaders/ssrBlur.hlsl", entries, b->ssrBlur);
        LoadProgramByPath("data/shaders/copy.hlsl", entries, b->copy);
        b->ssrTracer = std::make_unique<HiZReflectionTracer>();
        // The check treats a null program or a failed tracer load as a build failure.
        if (!b->fog || !b->engraver || !b->ssrReflect || !b->ssrBlur || !b->copy || !b->ssrTracer->Load("data/shaders/ssr.hlsl")) {
            std::fprintf(stderr, "a screen-space shader does not build\n");
            std::exit(1);
        }
        // The copy program gets CopyPass's render state because it is also handed to RunSsrPasses.
        b->copy->renderState = adapter.GetRenderState(CopyRenderStateDesc());
        b->sorter = std::make_unique<PixelSorter>(adapter);
        b->fluid = std::make_unique<FluidSolver>(adapter);
        // Runs once here, outside all timing, over the velocity texture.
        b->manager->RunVelocityStep({}, *b->velocity, b->ctx.region);
        return b;
    }();
    return *bench;
}

// The bare full-screen pass every ratio is divided by: a copy of source into a target no pass
// reads, so it never disturbs the inputs or the chain outputs.
void Baseline(Bench& b) {
    CopyPass(b.ctx, *b.copyTarget, *b.source, b.ctx.region, CopyRenderStateDesc());
}

// Same name as the GpuTiming helper it wraps; the call below is qualified with :: so it reaches
// that helper and not this template.
template <typename Stage>
void TimeAgainstBaseline(benchmark::State& state, Stage stage) {
    Bench& b = GetBench();
    // The first draw of a program pays for the driver's shader compile: keep it untimed.
    stage(b);
    const StageTimes times =
        ::TimeAgainstBaseline(state, [&] { Baseline(b); }, [&] { Baseline(b); }, [&] { stage(b); }, WallClock::On);
    ReportRatios(state, times, WallClock::On);
}

const Region kFull{0, 0, kWidth, kHeight};

// Fog reads the normals (with z in alpha), material and depth; only maxDistance differs from the
// default settings.
void RunFog(Bench& b, GpuResource& source, GpuResource& destination) {
    FogSettings s;
    s.maxDistance = 30.0f;
    RunFogPass(*b.fog, source, *b.normals, *b.material, *b.depth, b.camera, s, destination, kFull);
}

// fullResolution false is the half-resolution trace; b.source always goes in beside the pass's own
// input, even inside a chain where that input is a target.
void RunSsr(Bench& b, GpuResource& source, GpuResource& destination, bool fullResolution = false) {
    SsrSettings s;
    s.fullResolution = fullResolution;
    RunSsrPasses(*b.ssrReflect, *b.ssrBlur, *b.copy, source, *b.normals, *b.material, *b.source, b.camera, s,
                 *b.reflection, destination, kFull, b.ssrTracer.get());
}

void FluidFrame(Bench& b, GpuResource& source, GpuResource& destination) {
    b.fluidTime += 1.0f / 60.0f;
    b.fluid->Run(FluidSettings{}, b.fluidTime, *b.velocity, b.source.get(), source, destination, kFull);
}

// The passes a chain can name, each from source into destination.
using ChainPass = std::function<void(Bench&, GpuResource&, GpuResource&)>;
// Built once; RunChain scans it linearly for each name, and names must match exactly.
const std::vector<std::pair<std::string, ChainPass>>& ChainPasses() {
    static const std::vector<std::pair<std::string, ChainPass>> passes = {
        {"ToneMapping", [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunToneMapping({}, s, d, kFull); }},
        {"FXAA", [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunFxaa(s, d, kFull); }},
        {"Bloom", [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunBloom({}, s, d, kFull); }},
        {"SSAO",
         [](Bench& b, GpuResource& s, GpuResource& d) {
             b.manager->RunSsao({}, s, *b.normals, b.camera, d, kFull);
         }},
        {"DOF",
         [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunDof({}, s, *b.depth, b.camera, d, kFull); }},
        {"MotionBlur",
         [](Bench& b, GpuResource& s, GpuResource& d) {
             b.manager->RunMotionBlur({}, s, nullptr, *b.velocity, *b.normals, d, kFull);
         }},
        {"ColorCorrection",
         [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunColorCorrection({}, s, d, kFull); }},
        {"CCTone", [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunCCTone({}, s, nullptr, d, kFull); }},
        {"Grain", [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunGrain({}, s, d, kFull, 1.0f); }},
        {"RadialBlur", [](Bench& b, GpuResource& s, GpuResource& d) { b.manager->RunRadialBlur({}, s, d, kFull); }},
        {"SSR", [](Bench& b, GpuResource& s, GpuResource& d) { RunSsr(b, s, d); }},
        {"SSRFullResolution", [](Bench& b, GpuResource& s, GpuResource& d) { RunSsr(b, s, d, true); }},
        {"Fog", RunFog},
        {"SSFluids", FluidFrame},
        {"PixelSorting", [](Bench& b, GpuResource& s, GpuResource& d) { b.sorter->Run(s, d, kFull, {}); }},
        {"Engraver",
         [](Bench& b, GpuResource& s, GpuResource& d) {
             RunEngraverPass(*b.engraver, s, b.normals.get(), EngraverSettings{}, d, kFull);
         }},
    };
    return passes;
}

// The first pass reads source and writes target, then outputs alternate; for three names the
// passes are source to target, target to target2, target2 to target. source is never written, so
// every iteration starts from the same input.
void RunChain(Bench& b, const std::vector<std::string>& names) {
    GpuResource* from = b.source.get();
    GpuResource* to = b.target.get();
    for (const std::string& name : names) {
        for (const auto& [known, pass] : ChainPasses())
            if (known == name) pass(b, *from, *to);
        from = to;
        to = to == b.target.get() ? b.target2.get() : b.target.get();
    }
}

// The pass list is a static built from the braced list, and the "passes" counter is its length.
// With UseManualTime the reported time is the one the timing helper sets, not the loop's wall
// time.
#define POST_CHAIN(name, ...)                                                                              \
    void BM_##name(benchmark::State& state) {                                                              \
        static const std::vector<std::string> passes = __VA_ARGS__;                                        \
        TimeAgainstBaseline(state, [](Bench& b) { RunChain(b, passes); });                                 \
        state.counters["passes"] = double(passes.size());                                                  \
    }                                                                                                      \
    BENCHMARK(BM_##name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)

// body sees b and may hold several statements separated by semicolons, but no comma outside
// parentheses, since a top-level comma would split the macro argument.
#define POST_BENCH(name, body)                                                   \
    void BM_##name(benchmark::State& state) { TimeAgainstBaseline(state, [](Bench& b) { body; }); } \
    BENCHMARK(BM_##name)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)

// Times the baseline against itself, so its ratio shows the measurement's spread around 1.
POST_BENCH(FullScreenPass, Baseline(b));
POST_BENCH(ToneMapping, b.manager->RunToneMapping({}, *b.source, *b.target, kFull));
POST_BENCH(ToneMappingSharpen, b.manager->RunToneMapping(ToneMappingSettings{1.0f, 1.0f}, *b.source, *b.target, kFull));
POST_BENCH(FXAA, b.manager->RunFxaa(*b.source, *b.target, kFull));
POST_BENCH(Bloom, b.manager->RunBloom({}, *b.source, *b.target, kFull));
POST_BENCH(BloomRadius10, b.manager->RunBloom(BloomSettings{0.25f, 10.0f, 10.0f, 1.0f}, *b.source, *b.target, kFull));
POST_BENCH(SSAO, b.manager->RunSsao({}, *b.source, *b.normals, b.camera, *b.target, kFull));
// The former path, every pass at full resolution: the baseline of the half-resolution one.
POST_BENCH(SSAOFullResolution, {
    SsaoSettings full;
    full.fullResolution = true;
    b.manager->RunSsao(full, *b.source, *b.normals, b.camera, *b.target, kFull);
});
POST_BENCH(DOF, b.manager->RunDof({}, *b.source, *b.depth, b.camera, *b.target, kFull));
// Focused at 10 m: a band of the rows (8-13 m) is sharp and its tiles skip the blur.
POST_BENCH(DOFFocusedBand,
           b.manager->RunDof(DofSettings{0.45f, 10.0f, 0.075f}, *b.source, *b.depth, b.camera, *b.target, kFull));
POST_BENCH(MotionBlur, b.manager->RunMotionBlur({}, *b.source, nullptr, *b.velocity, *b.normals, *b.target, kFull));
POST_BENCH(RadialBlur, b.manager->RunRadialBlur({}, *b.source, *b.target, kFull));
POST_BENCH(Grain, b.manager->RunGrain({}, *b.source, *b.target, kFull, 1.0f));
POST_BENCH(Feedback, b.manager->RunFeedback({}, *b.source, *b.target, kFull, 1.0f));
POST_BENCH(Invert, b.manager->RunInvert({}, *b.source, nullptr, *b.target, kFull));
POST_BENCH(ColorCorrection, b.manager->RunColorCorrection({}, *b.source, *b.target, kFull));
POST_BENCH(CCSplitToning, b.manager->RunSplitToning({}, *b.source, nullptr, *b.target, kFull));
POST_BENCH(CCColor, b.manager->RunCCColor({}, *b.source, nullptr, *b.target, kFull));
POST_BENCH(CCHSL, b.manager->RunCCHsl({}, *b.source, nullptr, *b.target, kFull));
POST_BENCH(CCTone, b.manager->RunCCTone({}, *b.source, nullptr, *b.target, kFull));
POST_BENCH(Fog, RunFog(b, *b.source, *b.target));
POST_BENCH(VelocityStep, b.manager->RunVelocityStep({}, *b.velocity, kFull));
POST_BENCH(SSR, RunSsr(b, *b.source, *b.target));
// Every pixel marched at full resolution: the baseline of the half-resolution trace.
POST_BENCH(SSRFullResolution, RunSsr(b, *b.source, *b.target, true));
POST_BENCH(Engraver, RunEngraverPass(*b.engraver, *b.source, b.normals.get(), EngraverSettings{}, *b.target, kFull));
POST_BENCH(PixelSorting, b.sorter->Run(*b.source, *b.target, kFull, PixelSortingSettings{}));
// The rank path every line once took (now lines longer than a group's shared memory): the baseline
// of the line sort.
POST_BENCH(PixelSortingRankPath, b.sorter->ForceRankPath(true); b.sorter->Run(*b.source, *b.target, kFull, {});
           b.sorter->ForceRankPath(false));
POST_BENCH(PixelSortingBothDirections, PixelSortingSettings s; s.vertical = true;
           b.sorter->Run(*b.source, *b.target, kFull, s));
// One fixed solver step, and one frame of the operator at 60 frames per second with the default
// 250 steps per second (four or five steps and the composite).
POST_BENCH(SSFluidsStep, b.fluid->Step(FluidSettings{}, *b.velocity, b.source.get(), *b.source, kFull));
// Each iteration advances fluidTime by one 60 Hz frame before running the operator.
POST_BENCH(SSFluidsFrame, FluidFrame(b, *b.source, *b.target));

// Whole chains, each pass from the previous one's output (two targets in turn), as a production
// strings them after the light pass.
POST_CHAIN(RepresentativeChain, {"SSAO", "SSR", "Fog", "DOF", "MotionBlur", "Bloom", "ToneMapping",
                                 "ColorCorrection", "FXAA"});
// The sample production's chains: each section's passes, then the master graph's colour correction.
POST_CHAIN(SampleIntro, {"Bloom", "ToneMapping", "ColorCorrection"});
// Six passes, so the last output lands in target2 (odd positions write target, even ones target2).
POST_CHAIN(SampleRise, {"SSAO", "Fog", "Bloom", "ToneMapping", "FXAA", "ColorCorrection"});
POST_CHAIN(SampleGroove, {"Fog", "Bloom", "ToneMapping", "FXAA", "ColorCorrection"});
POST_CHAIN(SampleBreak, {"Fog", "ToneMapping", "MotionBlur", "DOF", "ColorCorrection"});
POST_CHAIN(SampleDrive, {"SSR", "Bloom", "ToneMapping", "ColorCorrection"});
// The two chains with SSR as it ran before the half-resolution trace.
POST_CHAIN(RepresentativeChainFullResolutionSsr, {"SSAO", "SSRFullResolution", "Fog", "DOF", "MotionBlur", "Bloom",
                                                  "ToneMapping", "ColorCorrection", "FXAA"});
// Same as SampleDrive but with the full-resolution trace, for comparing the two.
POST_CHAIN(SampleDriveFullResolutionSsr, {"SSRFullResolution", "Bloom", "ToneMapping", "ColorCorrection"});
// Seven passes, colour correction three times, each from the previous output; the counter "passes"
// reads 7 and the result ends in target.
POST_CHAIN(SampleDrive2, {"Bloom", "ToneMapping", "Engraver", "ColorCorrection", "ColorCorrection", "PixelSorting",
                          "ColorCorrection"});

}  // namespace

// Supplies main, which runs every benchmark registered above in order of registration.
BENCHMARK_MAIN();
