// GPU cost of the G-buffer passes at 256 x 256, each as a ratio to one bare full-screen pass (the
// copy program into an RGBA16F target) timed with GL timer queries in the same iteration, so the
// ratio holds on a shared machine. Reported as the counter "ratio"; the manual time is the pass's
// GPU time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GpuTiming.h"
#include "device/DisplaySettings.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"
#include "platform/GraphicsContext.h"
#include "deferred/CubeMesh.h"
#include "simulation/SimulationSupport.h"

namespace {

constexpr int kSize = 256;
constexpr uint32_t kSpriteCount = 4096;

struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    std::unique_ptr<GpuResource> target;
    std::unique_ptr<LoadedMeshBuffers> cube;
    std::unique_ptr<Operator> rayMarching, decal, sprites;
    std::unique_ptr<GpuResource> particles;
};

Bench& GetBench() {
    static Bench* bench = [] {
        auto* b = new Bench;
        std::string error;
        b->context = CreateHeadlessContext(error);
        if (!b->context) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        DisplaySettings settings;
        settings.width = kSize;
        settings.height = kSize;
        SetCurrentScreen(std::make_unique<Screen>(*b->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        b->ctx.screenWidth = b->ctx.screenHeight = kSize;
        b->ctx.region = {0, 0, kSize, kSize};
        b->ctx.camera.camera = Matrix4::FromBasis({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -3});
        b->ctx.camera.previousCamera = b->ctx.camera.camera;
        b->ctx.camera.projection = Matrix4::Perspective(60.0f, 1.0f, 0.1f, 100.0f);
        BeginChain(b->ctx, {kSize, kSize, true, true});
        b->target = std::make_unique<GpuResource>(
            &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                           ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                       0x50304, kSize, kSize));
        b->cube = CreateCubeMesh(adapter, true);
        b->rayMarching = OperatorRegistry::Create("RayMarching");
        static_cast<Text*>(b->rayMarching->FindInput("Filepath")->function->GetValue())->value =
            "data/shaders/raymarch_spheres.hlsl";
        b->decal = OperatorRegistry::Create("Decal");
        b->sprites = OperatorRegistry::Create("ParticleRender");
        static_cast<Float*>(b->sprites->FindInput("Size")->function->GetValue())->value = 0.15f;
        // 4,096 living particles scattered through a slab crossing the wall's depth.
        std::vector<float> records(size_t(kSpriteCount) * 8, 0.0f);
        uint32_t seed = 12345u;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (uint32_t k = 0; k < kSpriteCount; ++k) {
            float* r = &records[size_t(k) * 8];
            r[0] = next() * 2.4f - 1.2f, r[1] = next() * 2.4f - 1.2f, r[2] = next() * 0.6f + 1.2f;
            r[3] = 10.0f, r[7] = 10.0f;
        }
        b->particles = GpuResource::CreateStructuredBuffer(&adapter, kSpriteCount, kParticleBytes, records.data());
        return b;
    }();
    return *bench;
}

// The bare full-screen pass every figure is divided by.
void Baseline(Bench& b) {
    CopyPass(b.ctx, *b.target, b.ctx.deferred->pass.WhiteTexture(), b.ctx.region, CopyRenderStateDesc());
}

// A wall of the cube filling the view, drawn into the cleared G-buffer.
void CubeWall(Bench& b) {
    b.ctx.worldTransform = Matrix4::Scaling({40, 40, 1}) * Matrix4::Translation({0, 0, 2});
    b.ctx.previousWorldTransform = b.ctx.worldTransform;
    b.ctx.deferred->pass.DrawMesh(b.cube->Buffers(), b.ctx);
    b.ctx.worldTransform = b.ctx.previousWorldTransform = Matrix4::Identity();
}

template <typename Pass>
void TimeAgainstBaseline(benchmark::State& state, Pass pass) {
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state, [&] { BeginChain(b.ctx, {kSize, kSize, true, true}); }, [&] { Baseline(b); }, [&] { pass(b); },
        WallClock::Off);
    ReportRatios(state, times, WallClock::Off);
}

void BM_FullScreenPass(benchmark::State& state) { TimeAgainstBaseline(state, Baseline); }
BENCHMARK(BM_FullScreenPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_GBufferCubeWall(benchmark::State& state) { TimeAgainstBaseline(state, CubeWall); }
BENCHMARK(BM_GBufferCubeWall)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RayMarchingSpheres(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) { b.rayMarching->outputs[0].Evaluate(1.0f, b.ctx); });
}
BENCHMARK(BM_RayMarchingSpheres)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A decal box around the wall's middle, after the wall is drawn (only the decal is timed).
void BM_DecalOverWall(benchmark::State& state) {
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state,
        [&] {
            BeginChain(b.ctx, {kSize, kSize, true, true});
            CubeWall(b);
        },
        [&] { Baseline(b); },
        [&] {
            b.ctx.worldTransform = Matrix4::Scaling({2, 2, 2}) * Matrix4::Translation({0, 0, 1.5f});
            b.decal->outputs[0].Evaluate(0.0f, b.ctx);
            b.ctx.worldTransform = Matrix4::Identity();
        },
        WallClock::Off);
    ReportRatios(state, times, WallClock::Off);
}
BENCHMARK(BM_DecalOverWall)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Point sprites of the default particle shader over the wall, some crossing it (only the sprites
// are timed).
void BM_ParticleSpritesOverWall(benchmark::State& state) {
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state,
        [&] {
            BeginChain(b.ctx, {kSize, kSize, true, true});
            CubeWall(b);
        },
        [&] { Baseline(b); },
        [&] {
            b.ctx.particleBuffer = b.particles.get();
            b.ctx.particleCount = kSpriteCount;
            b.sprites->outputs[0].Evaluate(0.0f, b.ctx);
            b.ctx.particleBuffer = nullptr;
            b.ctx.particleCount = 0;
        },
        WallClock::Off);
    ReportRatios(state, times, WallClock::Off);
}
BENCHMARK(BM_ParticleSpritesOverWall)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
