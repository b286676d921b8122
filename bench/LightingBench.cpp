// GPU cost of the lighting composite at 256 x 144 (llvmpipe is too slow for 1280 x 720 in a
// benchmark run) with one shadowed directional light, 16 point lights and 4 shadowed spot lights
// scattering with 32 steps, split per stage. Each figure is the counter "ratio": the stage's GPU
// time over one bare full-screen pass (the copy program into an RGBA16F target of the same size)
// timed with GL timer queries in the same iteration, and "wallRatio", the same ratio of the times
// between glFinish calls. The scene (floor, boxes as shadow casters)
// is drawn into the G-buffer outside the timed part.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "GpuTiming.h"
#include "device/DisplaySettings.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "graph/FrameLists.h"
#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "deferred/LightManager.h"
#include "deferred/ShadowMaps.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "graph/RenderContext.h"
#include "platform/GraphicsContext.h"
#include "deferred/CubeMesh.h"
#include "graph/FrameLists.h"

namespace {

constexpr int kWidth = 256, kHeight = 144;

struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    std::unique_ptr<GpuResource> target;
    std::unique_ptr<LoadedMeshBuffers> cube;
    LightManager* manager = nullptr;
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
        settings.width = kWidth;
        settings.height = kHeight;
        SetCurrentScreen(std::make_unique<Screen>(*b->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        CreateLightManager(adapter);
        b->manager = CurrentLightManager();
        b->ctx.screenWidth = kWidth;
        b->ctx.screenHeight = kHeight;
        b->ctx.region = {0, 0, kWidth, kHeight};
        b->target = std::make_unique<GpuResource>(
            &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                           ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                       0x50304, kWidth, kHeight));
        b->cube = CreateCubeMesh(adapter, true);
        return b;
    }();
    return *bench;
}

void Draw(Bench& b, const Matrix4& world) {
    b.ctx.worldTransform = b.ctx.previousWorldTransform = world;
    b.ctx.deferred->pass.DrawMesh(b.cube->Buffers(), b.ctx);
    b.ctx.lists.RecordShadowCaster(b.cube->Buffers(), world);
}

// A fresh chain with the scene in the G-buffer, its casters and the lights listed.
void PrepareFrame(Bench& b) {
    BeginChain(b.ctx, {kWidth, kHeight, true, true});
    b.ctx.camera.fieldOfView = 60.0f;
    b.ctx.camera.projection = Matrix4::Perspective(60.0f, float(kWidth) / float(kHeight), 0.1f, 100.0f);
    const Basis look = LookToBasis({0, -0.35f, 1});
    b.ctx.camera.camera = Matrix4::FromBasis(look.right, look.up, look.forward, {0, 3, -6});
    b.ctx.camera.previousCamera = b.ctx.camera.camera;
    b.ctx.material.emissiveColor[3] = 1.0f;
    Draw(b, Matrix4::Scaling({40, 0.2f, 80}) * Matrix4::Translation({0, -0.1f, 20}));
    for (int i = 0; i < 6; ++i)
        Draw(b, Matrix4::Scaling({1, 1.5f, 1}) * Matrix4::Translation({-5.0f + 2.0f * float(i), 0.75f, 2.0f + 3.0f * float(i)}));
    b.ctx.worldTransform = b.ctx.previousWorldTransform = Matrix4::Identity();

    DirectionalLightRecord sun;
    sun.direction = {0.4f, -0.8f, 0.5f};
    sun.color[0] = sun.color[1] = sun.color[2] = 2.0f;
    sun.castsShadows = 1;
    b.ctx.lists.directionalLights.push_back(sun);
    for (int i = 0; i < 16; ++i) {
        PointLightRecord p;
        p.position = {-6.0f + 0.8f * float(i), 0.8f, 1.0f + 1.2f * float(i % 8)};
        p.color[0] = 1.0f, p.color[1] = 0.6f, p.color[2] = 0.3f;
        p.radius = 3.0f;
        p.brightness = 2.0f;
        p.scattering[0] = 0.1f, p.scattering[2] = 1.0f;
        b.ctx.lists.pointLights.push_back(p);
    }
    for (int i = 0; i < 4; ++i) {
        SpotLightRecord s;
        s.position = {-4.5f + 3.0f * float(i), 5.0f, 3.0f + 2.0f * float(i)};
        s.direction = Normalize(Vector3{0.1f, -1.0f, 0.2f});
        s.color[0] = s.color[1] = s.color[2] = 20.0f;
        s.angle = 45.0f;
        s.farPlane = 10.0f;
        s.castsShadows = 1;
        s.scattering[0] = 0.1f, s.scattering[1] = 0.5f, s.scattering[2] = 1.0f, s.scattering[3] = 1.0f;
        s.scatteringSteps = 32;
        b.ctx.lists.spotLights.push_back(s);
    }
}

void Baseline(Bench& b) {
    CopyPass(b.ctx, *b.target, b.ctx.deferred->pass.WhiteTexture(), b.ctx.region, CopyRenderStateDesc());
}

GpuResource& Accumulation(Bench& b) { return b.manager->AccumulationImage(kWidth, kHeight); }

template <typename Stage>
void TimeAgainstBaseline(benchmark::State& state, Stage stage) {
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state,
        [&] {
            PrepareFrame(b);
            // The first pass after the scene pays for work the driver deferred; keep it untimed.
            Baseline(b);
        },
        [&] { Baseline(b); }, [&] { stage(b); }, WallClock::On);
    ReportRatios(state, times, WallClock::On);
}

void BM_FullScreenPass(benchmark::State& state) { TimeAgainstBaseline(state, Baseline); }
BENCHMARK(BM_FullScreenPass)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The two 1024 x 1024 cascades of the directional light.
void BM_CascadedShadowMaps(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) { b.manager->Cascades().Render(b.ctx, b.ctx.lists.directionalLights[0].direction); });
}
BENCHMARK(BM_CascadedShadowMaps)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

// The directional light's draw with shadow lookups (its maps rendered before the timed part).
void BM_DirectionalLight(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.manager->BeginAccumulation(b.ctx, Accumulation(b));
        b.ctx.lists.directionalLights[0].castsShadows = 0;
        b.manager->DrawDirectionalLights(b.ctx, Accumulation(b));
    });
}
BENCHMARK(BM_DirectionalLight)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_PointLights16(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.manager->BeginAccumulation(b.ctx, Accumulation(b));
        b.manager->DrawPointLights(b.ctx, Accumulation(b));
    });
}
BENCHMARK(BM_PointLights16)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// Four renders of the 2048 x 2048 spot map.
void BM_SpotShadowMaps4(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        for (const SpotLightRecord& s : b.ctx.lists.spotLights)
            b.manager->SpotShadows().Render(b.ctx.lists.shadowCasters,
                SpotShadowMap::LightViewProjection(s.position, s.direction, s.angle, s.farPlane));
    });
}
BENCHMARK(BM_SpotShadowMaps4)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

// Four shadowed spot lights with 32 shadowed scattering steps, including their shadow maps.
void BM_SpotLights4WithShadowMaps(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.manager->BeginAccumulation(b.ctx, Accumulation(b));
        b.manager->DrawSpotLights(b.ctx, Accumulation(b));
    });
}
BENCHMARK(BM_SpotLights4WithShadowMaps)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

// Light map plus emission into the image, then the environment's light.
void BM_CopyAndImageLighting(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) {
        b.manager->CopyLightMap(b.ctx, Accumulation(b), *b.target);
        b.manager->ImageLighting(b.ctx, *b.target, nullptr);
    });
}
BENCHMARK(BM_CopyAndImageLighting)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_WholeComposite(benchmark::State& state) {
    TimeAgainstBaseline(state, [](Bench& b) { b.manager->Composite(b.ctx, Accumulation(b), *b.target, nullptr); });
}
BENCHMARK(BM_WholeComposite)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

// The transparency pass over the image: a slab covering most of the screen, drawn by the default
// shader and by the glass shader (which also copies the opaque depth and reads the image behind).
std::unique_ptr<Operator> TransparencyPass(const char* shader) {
    auto pass = OperatorRegistry::Create("Transparency");
    static_cast<Text*>(pass->FindInput("Shader")->function->GetValue())->value = shader;
    auto* pane = OperatorRegistry::Create("Cube").release();  // lives as long as the pass, to the end
    const std::pair<const char*, float> sizes[] = {{"Size.X", 6.0f}, {"Size.Y", 4.0f}, {"Size.Z", 0.3f}};
    for (const auto& [name, value] : sizes)
        static_cast<Float*>(pane->FindInput(name)->function->GetValue())->value = value;
    Property* in = pass->FindInput("SceneIn");
    Connection c;
    c.sourceOperator = pane;
    c.sourceProperty = &pane->outputs[0];
    c.targetOperator = pass.get();
    c.targetProperty = in;
    c.sourceIndexInTarget = -1;
    pass->AddConnection(c);
    in->AddSource(c.sourceProperty, -1);
    in->SortSources();
    return pass;
}

void DrawTransparency(Bench& b, Operator& pass) {
    b.ctx.material = MaterialState{};
    const float tint[4] = {0.8f, 0.9f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i) b.ctx.material.baseColor[i] = tint[i];
    for (int i = 0; i < 3; ++i) b.ctx.material.specularColor[i] = 0.04f;
    b.ctx.material.metalness = 0.3f;
    b.ctx.material.roughness = 0.05f;
    b.ctx.worldTransform = Matrix4::RotationX(-0.35f) * Matrix4::Translation({0, 1.6f, -2.5f});
    b.ctx.currentImage = b.target.get();
    pass.outputs[0].Evaluate(0.0f, b.ctx);
    b.ctx.worldTransform = Matrix4::Identity();
}

void BM_TransparencyDefaultShader(benchmark::State& state) {
    static std::unique_ptr<Operator> pass = TransparencyPass("data\\shaders\\transparency.hlsl");
    // The first draw compiles the shader: keep it untimed.
    PrepareFrame(GetBench());
    DrawTransparency(GetBench(), *pass);
    TimeAgainstBaseline(state, [](Bench& b) { DrawTransparency(b, *pass); });
}
BENCHMARK(BM_TransparencyDefaultShader)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_TransparencyGlass(benchmark::State& state) {
    static std::unique_ptr<Operator> pass = TransparencyPass("data\\shaders\\glass.hlsl");
    // The first draw compiles the shader: keep it untimed.
    PrepareFrame(GetBench());
    DrawTransparency(GetBench(), *pass);
    TimeAgainstBaseline(state, [](Bench& b) { DrawTransparency(b, *pass); });
}
BENCHMARK(BM_TransparencyGlass)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The glass pass over the default shader's pass in the same iterations ("ratio" here is glass /
// default), steadier than comparing two entries' ratios on a loaded machine.
void BM_TransparencyGlassOverDefault(benchmark::State& state) {
    static std::unique_ptr<Operator> glass = TransparencyPass("data\\shaders\\glass.hlsl");
    static std::unique_ptr<Operator> plain = TransparencyPass("data\\shaders\\transparency.hlsl");
    Bench& b = GetBench();
    PrepareFrame(b);
    DrawTransparency(b, *glass);
    DrawTransparency(b, *plain);
    const StageTimes times = ::TimeAgainstBaseline(
        state, [&] { PrepareFrame(b); }, [&] { DrawTransparency(b, *plain); }, [&] { DrawTransparency(b, *glass); },
        WallClock::On);
    ReportRatios(state, times, WallClock::On);
}
BENCHMARK(BM_TransparencyGlassOverDefault)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
