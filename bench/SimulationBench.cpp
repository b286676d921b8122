// GPU cost of the particle and cloth passes at 640 x 360 (a quarter of 1280 x 720, to keep runs on
// the software rasterizer short), each as a ratio to one bare full-screen pass of the same size
// (the copy program into an RGBA16F target) timed with GL timer queries in the same iteration.
// Reported as the counter "ratio"; the manual time is the pass's GPU time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "GpuTiming.h"
#include "device/DisplaySettings.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "graph/Connection.h"
#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"
#include "platform/GraphicsContext.h"
#include "simulation/BitonicSort.h"
#include "simulation/ParticleRenderOperators.h"
#include "simulation/PointSetOperators.h"
#include "simulation/SPHOp.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    std::unique_ptr<GpuResource> target;
    std::unique_ptr<GpuResource> particles;  // a ball of living particles
    std::unique_ptr<Operator> system, sprites, smoke, meshes, cloth;
    std::unique_ptr<BitonicSorter> sorter;
    float systemTime = 0.0f, clothTime = 0.0f;
};

void SetFloat(Operator& op, const char* name, float value) {
    static_cast<Float*>(op.FindInput(name)->function->GetValue())->value = value;
}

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
        settings.width = kWidth;
        settings.height = kHeight;
        SetCurrentScreen(std::make_unique<Screen>(*b->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        b->ctx.screenWidth = kWidth;
        b->ctx.screenHeight = kHeight;
        b->ctx.region = {0, 0, kWidth, kHeight};
        b->ctx.camera.camera = Matrix4::FromBasis({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -4});
        b->ctx.camera.previousCamera = b->ctx.camera.camera;
        b->ctx.camera.projection = Matrix4::Perspective(60.0f, float(kWidth) / kHeight, 0.1f, 100.0f);
        BeginChain(b->ctx, {kWidth, kHeight, true, true});
        b->target = std::make_unique<GpuResource>(
            &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                           ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                       0x50304, kWidth, kHeight));

        std::vector<float> records(size_t(kParticleCount) * 8);
        std::mt19937 random(3);
        std::normal_distribution<float> spread(0.0f, 0.5f);
        for (size_t i = 0; i < kParticleCount; ++i) {
            float* r = &records[i * 8];
            r[0] = spread(random), r[1] = spread(random), r[2] = spread(random), r[3] = 50.0f;
            r[7] = 100.0f;
        }
        b->particles = GpuResource::CreateStructuredBuffer(&adapter, kParticleCount, kParticleBytes, records.data(),
                                                           ResourceDesc::kUavCounter);
        b->system = OperatorRegistry::Create("ParticleSystem");
        b->sprites = OperatorRegistry::Create("ParticleRender");
        SetFloat(*b->sprites, "Size", 0.05f);
        b->smoke = OperatorRegistry::Create("SmokeRender");
        SetFloat(*b->smoke, "ParticleSize", 0.1f);
        SetFloat(*b->smoke, "Color.A", 0.2f);
        // A small octahedron per particle.
        const std::string mesh = std::string(QUOLM_BINARY_DIR) + "/bench_octahedron.obj";
        std::ofstream(mesh) << "v 0.03 0 0\nv -0.03 0 0\nv 0 0.03 0\nv 0 -0.03 0\nv 0 0 0.03\nv 0 0 -0.03\n"
                               "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";
        b->meshes = OperatorRegistry::Create("ParticleMeshRender");
        static_cast<Text*>(b->meshes->FindInput("MeshPath")->function->GetValue())->value = mesh;
        b->cloth = OperatorRegistry::Create("Cloth");
        b->sorter = std::make_unique<BitonicSorter>();
        return b;
    }();
    return *bench;
}

void Baseline(Bench& b) {
    CopyPass(b.ctx, *b.target, b.ctx.deferred->pass.WhiteTexture(), b.ctx.region, CopyRenderStateDesc());
}

template <typename Pass>
void TimeAgainstBaseline(benchmark::State& state, Pass pass) {
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state, [&] { BeginChain(b.ctx, {kWidth, kHeight, true, true}); }, [&] { Baseline(b); }, [&] { pass(b); },
        WallClock::Off);
    ReportRatios(state, times, WallClock::Off);
}

// A renderer evaluated as a particle system would, against the ball of particles.
void Render(Bench& b, Operator& renderer) {
    b.ctx.particleBuffer = b.particles.get();
    b.ctx.particleCount = kParticleCount;
    renderer.outputs[0].Evaluate(1.0f, b.ctx);
    b.ctx.particleBuffer = nullptr;
    b.ctx.particleCount = 0;
}

void BM_FullScreenPass(benchmark::State& state) { TimeAgainstBaseline(state, Baseline); }
BENCHMARK(BM_FullScreenPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The system with nothing connected: the update dispatch of 32,768 particles.
void BM_ParticleUpdate(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.systemTime += 1.0f / 60.0f;
        b.system->outputs[0].Evaluate(b.systemTime, b.ctx);
    });
}
BENCHMARK(BM_ParticleUpdate)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BitonicSort32768(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        static bool flip = false;
        flip = !flip;  // alternate the axis so every run sorts from the reverse order
        b.sorter->Sort(CurrentAdapter()->GetDrawContext(), *b.particles, {0.0f, 0.0f, flip ? 1.0f : -1.0f});
    });
}
BENCHMARK(BM_BitonicSort32768)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The smoke's counting sort of the same buffer, on the wall clock (wallMs: the sort's own).
void BM_DepthSort32768(benchmark::State& state) {
    static ParticleDepthSorter sorter;
    Bench& b = GetBench();
    bool flip = false;
    const StageTimes times = ::TimeAgainstBaseline(
        state, [&] { BeginChain(b.ctx, {kWidth, kHeight, true, true}); }, [&] { Baseline(b); },
        [&] {
            flip = !flip;
            sorter.Sort(CurrentAdapter()->GetDrawContext(), *b.particles, {0.0f, 0.0f, flip ? 1.0f : -1.0f});
        },
        WallClock::On);
    ReportRatios(state, times, WallClock::On);
    state.counters["wallMs"] = times.wallStage * 1e3 / double(state.iterations());
}
BENCHMARK(BM_DepthSort32768)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PointSprites(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) { Render(b, *b.sprites); });
}
BENCHMARK(BM_PointSprites)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Sort, opacity map and the blended draw, on the wall clock (llvmpipe's timer queries miss
// part of the work; wallMs is the smoke's own). BM_SmokeBitonic runs the path the counting sort
// and the 512 x 512 opacity map replaced (the bitonic network, a 2,048 x 2,048 map): the baseline
// of BM_Smoke.
void TimeSmoke(benchmark::State& state, bool former) {
    Bench& b = GetBench();
    static_cast<SmokeRendererOp::SmokeRenderFunction*>(b.smoke->outputs[0].function.get())->UseFormerPath(former);
    const StageTimes times = ::TimeAgainstBaseline(
        state, [&] { BeginChain(b.ctx, {kWidth, kHeight, true, true}); }, [&] { Baseline(b); },
        [&] { Render(b, *b.smoke); }, WallClock::On);
    ReportRatios(state, times, WallClock::On);
    state.counters["wallMs"] = times.wallStage * 1e3 / double(state.iterations());
}
void BM_SmokeBitonic(benchmark::State& state) { TimeSmoke(state, true); }
void BM_Smoke(benchmark::State& state) { TimeSmoke(state, false); }
BENCHMARK(BM_SmokeBitonic)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Smoke)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MeshInstances(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) { Render(b, *b.meshes); });
}
BENCHMARK(BM_MeshInstances)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The default 62 x 62 plane advanced by exactly one step (with the two normal passes and its draw).
void BM_ClothOneStep(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.clothTime += 1.0001f / 600.0f;
        b.cloth->outputs[0].Evaluate(b.clothTime, b.ctx);
    });
}
BENCHMARK(BM_ClothOneStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same plane over one 60 Hz frame: ten steps, normals and the draw.
void BM_ClothFrame60Hz(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.clothTime += 1.0f / 60.0f;
        b.cloth->outputs[0].Evaluate(b.clothTime, b.ctx);
    });
}
BENCHMARK(BM_ClothFrame60Hz)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// One SPH step of 65,536 particles, whole and split into its passes (run on the fluid as it is
// after a few steps, so the neighbourhoods are realistic). BM_SPHStepBitonic builds the same cell
// lists with the full bitonic network the counting sort replaced: the baseline of BM_SPHStep.
SPHOp::SPHFunction& Fluid() {
    static std::unique_ptr<Operator> op = [] {
        GetBench();
        auto created = OperatorRegistry::Create("SPH");
        auto* fluid = static_cast<SPHOp::SPHFunction*>(created->outputs[0].function.get());
        if (fluid->Ready())
            for (int i = 0; i < 3; ++i) fluid->Step(CurrentAdapter()->GetDrawContext());
        return created;
    }();
    return *static_cast<SPHOp::SPHFunction*>(op->outputs[0].function.get());
}
using FluidPass = std::function<void(SPHOp::SPHFunction&, DrawContext&)>;
// Times the last pass; the ones before it run untimed first, so it sees the buffers a step gives it.
void TimeFluidPasses(benchmark::State& state, std::initializer_list<FluidPass> passes) {
    SPHOp::SPHFunction& fluid = Fluid();
    DrawContext& draw = CurrentAdapter()->GetDrawContext();
    const std::vector<FluidPass> list(passes);
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state,
        [&] {
            BeginChain(b.ctx, {kWidth, kHeight, true, true});
            for (size_t i = 0; i + 1 < list.size(); ++i) list[i](fluid, draw);
        },
        [&] { Baseline(b); }, [&] { list.back()(fluid, draw); }, WallClock::On);
    ReportRatios(state, times, WallClock::On);
    // Leave whole cell lists (and the counts at zero) for the next benchmark.
    fluid.Scan(draw);
    fluid.Sort(draw);
}
using F = SPHOp::SPHFunction;
void StepByBitonicNetwork(F& fluid, DrawContext& draw) {
    fluid.SortByBitonicNetwork(draw);
    fluid.Density(draw);
    fluid.Acceleration(draw);
    fluid.Integrate(draw);
}
void BM_SPHStepBitonic(benchmark::State& state) { TimeFluidPasses(state, {StepByBitonicNetwork}); }
void BM_SPHSortBitonic(benchmark::State& state) { TimeFluidPasses(state, {&F::SortByBitonicNetwork}); }
void BM_SPHStep(benchmark::State& state) { TimeFluidPasses(state, {&F::Step}); }
void BM_SPHSort(benchmark::State& state) { TimeFluidPasses(state, {&F::Sort}); }
void BM_SPHCount(benchmark::State& state) { TimeFluidPasses(state, {&F::Scan, &F::Count}); }
void BM_SPHScan(benchmark::State& state) { TimeFluidPasses(state, {&F::Count, &F::Scan}); }
void BM_SPHScatter(benchmark::State& state) { TimeFluidPasses(state, {&F::Count, &F::Scan, &F::Scatter}); }
void BM_SPHOrder(benchmark::State& state) { TimeFluidPasses(state, {&F::Count, &F::Scan, &F::Scatter, &F::Order}); }
void BM_SPHDensity(benchmark::State& state) { TimeFluidPasses(state, {&F::Sort, &F::Density}); }
void BM_SPHAcceleration(benchmark::State& state) { TimeFluidPasses(state, {&F::Sort, &F::Density, &F::Acceleration}); }
void BM_SPHIntegrate(benchmark::State& state) {
    TimeFluidPasses(state, {&F::Sort, &F::Density, &F::Acceleration, &F::Integrate});
}
#define SPH_BENCHMARK(name) BENCHMARK(name)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond)
SPH_BENCHMARK(BM_SPHStepBitonic);
SPH_BENCHMARK(BM_SPHStep);
SPH_BENCHMARK(BM_SPHSortBitonic);
SPH_BENCHMARK(BM_SPHSort);
SPH_BENCHMARK(BM_SPHCount);
SPH_BENCHMARK(BM_SPHScan);
SPH_BENCHMARK(BM_SPHScatter);
SPH_BENCHMARK(BM_SPHOrder);
SPH_BENCHMARK(BM_SPHDensity);
SPH_BENCHMARK(BM_SPHAcceleration);
SPH_BENCHMARK(BM_SPHIntegrate);

// The fluid at rest in its box drawn as a liquid surface (splat, two smoothing passes, composite
// over a lit image) and, for comparison, as sprites into the G-buffer, at 640 x 360 and
// 1280 x 720 against a bare full-screen pass of the same size.
struct SurfaceBench {
    RenderContext ctx;
    std::unique_ptr<GpuResource> target, image;
    std::unique_ptr<Operator> sph, surface;
};
SurfaceBench& Surface(int width, int height) {
    static std::map<int, std::unique_ptr<SurfaceBench>> benches;
    std::unique_ptr<SurfaceBench>& slot = benches[width];
    if (slot) return *slot;
    GetBench();
    slot = std::make_unique<SurfaceBench>();
    SurfaceBench& s = *slot;
    Adapter& adapter = *CurrentAdapter();
    s.ctx.screenWidth = kWidth;
    s.ctx.screenHeight = kHeight;
    const Vector3 eye{0.64f, 0.9f, -0.9f}, forward = Normalize(Vector3{0.64f, 0.2f, 0.64f} - eye);
    const Vector3 right = Normalize(Cross({0, 1, 0}, forward));
    s.ctx.camera.camera = Matrix4::FromBasis(right, Cross(forward, right), forward, eye);
    s.ctx.camera.previousCamera = s.ctx.camera.camera;
    s.ctx.camera.projection = Matrix4::Perspective(60.0f, float(width) / float(height), 0.1f, 100.0f);
    BeginChain(s.ctx, {width, height, false, true});
    s.ctx.region = {0, 0, width, height};
    for (auto* texture : {&s.target, &s.image})
        *texture = std::make_unique<GpuResource>(
            &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                           ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                       0x50304, uint32_t(width), uint32_t(height)));
    s.sph = OperatorRegistry::Create("SPH");
    SetFloat(*s.sph, "ParticleSize", 0.02f);
    s.surface = OperatorRegistry::Create("FluidSurface");
    SetFloat(*s.surface, "Radius", 0.015f);
    SetFloat(*s.surface, "Smoothing", 0.04f);
    Connection c;
    c.sourceOperator = s.sph.get();
    c.sourceProperty = &s.sph->outputs[0];
    c.targetOperator = s.surface.get();
    c.targetProperty = s.surface->FindInput("SceneIn");
    s.surface->AddConnection(c);
    c.targetProperty->AddSource(c.sourceProperty, -1);
    // A fixed time: no steps, the fluid stays as it was put.
    s.surface->outputs[0].Evaluate(1.0f, s.ctx);
    return s;
}
void TimeSurface(benchmark::State& state, bool asSurface) {
    SurfaceBench& s = Surface(int(state.range(0)), int(state.range(1)));
    const StageTimes times = ::TimeAgainstBaseline(
        state,
        [&] {
            BeginChain(s.ctx, {int32_t(state.range(0)), int32_t(state.range(1)), false, true});
            s.ctx.currentImage = s.image.get();
        },
        [&] { CopyPass(s.ctx, *s.target, s.ctx.deferred->pass.WhiteTexture(), s.ctx.region, CopyRenderStateDesc()); },
        [&] { (asSurface ? *s.surface : *s.sph).outputs[0].Evaluate(1.0f, s.ctx); }, WallClock::On);
    ReportRatios(state, times, WallClock::On);
}
void BM_SPHSurface(benchmark::State& state) { TimeSurface(state, true); }
void BM_SPHSprites(benchmark::State& state) { TimeSurface(state, false); }
BENCHMARK(BM_SPHSurface)->Args({640, 360})->Args({1280, 720})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SPHSprites)->Args({640, 360})->Args({1280, 720})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// CPU only: the random subdivision and the leaf centres of one seed.
void BM_OctreeRebuild(benchmark::State& state) {
    uint32_t seed = 0;
    for (auto _ : state) {
        const auto root = BuildOctree(seed++);
        benchmark::DoNotOptimize(OctreePoints(*root, false).size());
    }
}
BENCHMARK(BM_OctreeRebuild)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
