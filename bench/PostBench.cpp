// GPU cost of each post-processing and screen-space pass at 320 x 180 (llvmpipe is too slow for
// 1280 x 720 in a benchmark run). Each figure is the counter "ratio": the pass's GPU time over
// one bare full-screen pass (the copy program into an RGBA16F target of the same size) timed with
// GL timer queries in the same iteration, and "wallRatio", the same ratio between glFinish calls
// (llvmpipe's timer queries see only part of its deferred rasterisation).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/DisplaySettings.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"
#include "image/PostProcessManager.h"
#include "image/ScreenSpaceOperators.h"
#include "platform/GraphicsContext.h"

namespace {

constexpr int kWidth = 320, kHeight = 180;

struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    PostProcessManager* manager = nullptr;
    std::unique_ptr<GpuResource> source, normals, material, depth, velocity, target, copyTarget;
    std::unique_ptr<ShaderProgram> fog;
    CameraBlock camera;
    GLuint queries[2] = {};
};

std::unique_ptr<GpuResource> Texture(Adapter& adapter, const std::vector<float>& data) {
    return std::make_unique<GpuResource>(
        &adapter,
        MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget | ResourceDesc::kShaderResource |
                             ResourceDesc::kUsageDefault,
                         FormatCode::RGBA32F, kWidth, kHeight),
        data.data());
}

Bench& GetBench() {
    static Bench* bench = [] {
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
        SetCurrentScreen(std::make_unique<Screen>(*b->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        auto manager = std::make_unique<PostProcessManager>();
        manager->Initialize(adapter, *CurrentScreen());
        b->manager = manager.get();
        SetCurrentPostProcessManager(std::move(manager));
        g_loading = false;
        b->ctx.screenWidth = kWidth;
        b->ctx.screenHeight = kHeight;
        b->ctx.region = {0, 0, kWidth, kHeight};
        BeginChain(b->ctx, {kWidth, kHeight, true, true});

        b->camera.projection = Matrix4::Perspective(60.0f, float(kWidth) / kHeight, 0.1f, 100.0f);
        b->camera.fieldOfView = 60.0f;
        b->camera.nearDistance = 0.1f;
        b->camera.farDistance = 100.0f;
        std::vector<float> colour, normal, material, depth, velocity;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float z = 2.0f + 20.0f * float(y) / kHeight + ((x / 40) % 2) * 3.0f;
                const float v = 0.5f + 0.5f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f);
                colour.insert(colour.end(), {v * 3.0f, v, 1.0f - v, 1.0f});
                normal.insert(normal.end(), {0.0f, 0.6f, -0.8f, z});
                material.insert(material.end(), {0.5f, 0.0f, 0.04f, 0.0f});
                depth.insert(depth.end(), {100.0f * (z - 0.1f) / (z * 99.9f), 0, 0, 1});
                velocity.insert(velocity.end(), {0.02f * std::sin(float(y) * 0.05f), 0.01f, 0, 0});
            }
        b->source = Texture(adapter, colour);
        b->normals = Texture(adapter, normal);
        b->material = Texture(adapter, material);
        b->depth = Texture(adapter, depth);
        b->velocity = Texture(adapter, velocity);
        b->target = Texture(adapter, colour);
        b->copyTarget = Texture(adapter, colour);
        const ShaderEntryPoints entries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
        LoadProgramByPath("data//shaders//fog.hlsl", entries, b->fog);
        glGenQueries(2, b->queries);
        return b;
    }();
    return *bench;
}

void Baseline(Bench& b) {
    CopyPass(b.ctx, *b.copyTarget, *b.source, b.ctx.region, CopyRenderStateDesc());
}

template <typename Stage>
void TimeAgainstBaseline(benchmark::State& state, Stage stage) {
    Bench& b = GetBench();
    double stageTotal = 0, baseTotal = 0, wallStage = 0, wallBase = 0;
    // The first draw of a program pays for the driver's shader compile: keep it untimed.
    stage(b);
    glFinish();
    for (auto _ : state) {
        state.PauseTiming();
        Baseline(b);
        glFinish();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        glBeginQuery(GL_TIME_ELAPSED, b.queries[0]);
        Baseline(b);
        glEndQuery(GL_TIME_ELAPSED);
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        glBeginQuery(GL_TIME_ELAPSED, b.queries[1]);
        stage(b);
        glEndQuery(GL_TIME_ELAPSED);
        glFinish();
        const auto t2 = std::chrono::steady_clock::now();
        wallBase += std::chrono::duration<double>(t1 - t0).count();
        wallStage += std::chrono::duration<double>(t2 - t1).count();
        GLuint64 base = 0, measured = 0;
        glGetQueryObjectui64v(b.queries[0], GL_QUERY_RESULT, &base);
        glGetQueryObjectui64v(b.queries[1], GL_QUERY_RESULT, &measured);
        baseTotal += double(base);
        stageTotal += double(measured);
        state.SetIterationTime(double(measured) * 1e-9);
    }
    state.counters["ratio"] = baseTotal > 0 ? stageTotal / baseTotal : 0.0;
    state.counters["wallRatio"] = wallBase > 0 ? wallStage / wallBase : 0.0;
}

const Region kFull{0, 0, kWidth, kHeight};

#define POST_BENCH(name, body)                                                   \
    void BM_##name(benchmark::State& state) { TimeAgainstBaseline(state, [](Bench& b) { body; }); } \
    BENCHMARK(BM_##name)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10)

POST_BENCH(FullScreenPass, Baseline(b));
POST_BENCH(ToneMapping, b.manager->RunToneMapping(*b.source, *b.target, kFull));
POST_BENCH(ToneMappingSharpen, b.manager->toneMapping.sharpen = 1.0f;
           b.manager->RunToneMapping(*b.source, *b.target, kFull); b.manager->toneMapping.sharpen = 0.0f);
POST_BENCH(FXAA, b.manager->RunFxaa(*b.source, *b.target, kFull));
POST_BENCH(Bloom, b.manager->RunBloom(*b.source, *b.target, kFull));
POST_BENCH(SSAO, b.manager->RunSsao(*b.source, *b.normals, b.camera, *b.target, kFull));
POST_BENCH(DOF, b.manager->RunDof(*b.source, *b.depth, b.camera, *b.target, kFull));
POST_BENCH(MotionBlur, b.manager->RunMotionBlur(*b.source, nullptr, *b.velocity, *b.normals, *b.target, kFull));
POST_BENCH(RadialBlur, b.manager->RunRadialBlur(*b.source, *b.target, kFull));
POST_BENCH(Grain, b.manager->RunGrain(*b.source, *b.target, kFull, 1.0f));
POST_BENCH(Feedback, b.manager->RunFeedback(*b.source, *b.target, kFull, 1.0f));
POST_BENCH(Invert, b.manager->RunInvert(*b.source, nullptr, *b.target, kFull));
POST_BENCH(ColorCorrection, b.manager->RunColorCorrection(*b.source, *b.target, kFull));
POST_BENCH(CCSplitToning, b.manager->RunSplitToning(*b.source, nullptr, *b.target, kFull));
POST_BENCH(CCColor, b.manager->RunCCColor(*b.source, nullptr, *b.target, kFull));
POST_BENCH(CCHSL, b.manager->RunCCHsl(*b.source, nullptr, *b.target, kFull));
POST_BENCH(CCTone, b.manager->RunCCTone(*b.source, nullptr, *b.target, kFull));
POST_BENCH(Fog, FogSettings s; s.maxDistance = 30.0f;
           RunFogPass(*b.fog, *b.source, *b.normals, *b.material, *b.depth, b.camera, s, *b.target, kFull));

}  // namespace

BENCHMARK_MAIN();
