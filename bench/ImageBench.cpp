// GPU cost of image-operator chains at 1280 x 720 RGBA16F: 20 "Blend" operators, 20 "ImageShader"
// passes of the kaleidoscope example (reading its input) and 20 of a pass-through shader, each chain as a ratio per
// operator to one bare full-screen pass (the copy program) timed with GL timer queries in the same
// iteration. Reported as the counters "perOperator" (timer queries) and "perOperatorWall" (wall
// time between glFinish calls); the manual time is the whole chain's GPU time.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "GpuTiming.h"
#include "device/DisplaySettings.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"
#include "platform/GraphicsContext.h"

namespace {

// Every chain has kChain links, and kChain is also the divisor that turns a chain's ratio into a
// per-operator figure: a chain costing 30 bare passes reports 1.5 per operator.
constexpr int kWidth = 1280, kHeight = 720, kChain = 20;

// Leaves a fixed texture as the current image.
class FixedImageOp : public Operator {
public:
    // Declares a single Image output backed by Fixed and no inputs, so this operator can only sit
    // at the head of a chain and hand its texture to the first link.
    explicit FixedImageOp(GpuResource* image) {
        AddOutput(PropertyType::Image, "ImageOut", std::make_unique<Fixed>(image));
        FinishDeclaration();
    }

private:
    class Fixed : public Function {
    public:
        explicit Fixed(GpuResource* image) : image_(image) {}
        // Ignores the time and the sources and only sets ctx.currentImage, so whichever operator
        // pulls this output sees the fixed texture as its current image without any GPU work.
        void Evaluate(float, const SourceList&, RenderContext& ctx) override { ctx.currentImage = image_; }

    private:
        // Not owned: Bench keeps the textures in imageA and imageB alive alongside fixedA and
        // fixedB.
        GpuResource* image_;
    };
};

// Built once by GetBench and never freed, so the context, textures and operators outlast every
// benchmark run; each vector holds one chain in order, each element reading the one before, and
// back() is the end that a timed pass pulls.
struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    std::unique_ptr<GpuResource> target, imageA, imageB;
    std::unique_ptr<FixedImageOp> fixedA, fixedB;
    std::vector<std::unique_ptr<Operator>> blends, shaders, passThrough;
};

// One texture kind serves as the output target and as both source images, since it is created as
// both a render target and a shader resource at kWidth x kHeight.
std::unique_ptr<GpuResource> Target(Adapter& adapter) {
    return std::make_unique<GpuResource>(
        &adapter, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget | ResourceDesc::kShaderResource |
                                       ResourceDesc::kUsageDefault,
                                   0x50304, kWidth, kHeight));
}

// FindInput's result is dereferenced directly, so input must name an existing input of target.
void Link(Operator& target, const char* input, Operator& source) {
    target.FindInput(input)->AddSource(&source.outputs[0], -1);
}

// The function-local static runs the setup lambda on the first call only, so every later benchmark
// reuses the same context, textures and compiled shaders.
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
        // The screen has to be current before CurrentScreen()->GetAdapter() below can give the
        // adapter that every texture is created on.
        SetCurrentScreen(std::make_unique<Screen>(*b->context, settings));
        Adapter& adapter = CurrentScreen()->GetAdapter();
        b->ctx.screenWidth = kWidth;
        b->ctx.screenHeight = kHeight;
        b->ctx.region = {0, 0, kWidth, kHeight};
        BeginChain(b->ctx, {kWidth, kHeight, true, true});
        b->target = Target(adapter);
        b->imageA = Target(adapter);
        b->imageB = Target(adapter);
        const float a[4] = {0.2f, 0.4f, 0.6f, 1.0f}, bColor[4] = {0.5f, 0.1f, 0.0f, 0.5f};
        // Gives the two sources distinct contents (imageB half transparent) before anything reads
        // them; unbinding afterwards leaves no render target bound when the chains sample them.
        adapter.GetDrawContext().ClearTarget(*b->imageA, a);
        adapter.GetDrawContext().ClearTarget(*b->imageB, bColor);
        adapter.GetDrawContext().UnbindTargets();
        b->fixedA = std::make_unique<FixedImageOp>(b->imageA.get());
        b->fixedB = std::make_unique<FixedImageOp>(b->imageB.get());
        // A pass-through image shader: the operator's own cost without the example's arithmetic.
        const std::string passPath = "/tmp/quolm-image-bench-" + std::to_string(getpid()) + ".hlsl";
        std::ofstream(passPath) << R"(#include "common/imagepass.hlsli"
cbuffer P : register(b0) { float gTime; float2 gResolution; float2 gRegionScale; float2 gRegionOffset; };
Texture2D gSource : register(t0);
SamplerState gSampler : register(s0);
ImagePixelIn VS(uint id : SV_VertexID) { return ImagePassVS(id); }
float4 PS(ImagePixelIn i) : SV_Target0 {
    return gSource.SampleLevel(gSampler, TargetUV(i.uv, gRegionScale, gRegionOffset), 0.0);
})";
        for (int i = 0; i < kChain; ++i) {
            auto copy = OperatorRegistry::Create("ImageShader");
            static_cast<Text*>(copy->FindInput("Filepath")->function->GetValue())->value = passPath;
            // back() is taken before push_back, so each link reads the previous one; the
            // static_cast gives both branches of the conditional the type Operator&.
            Link(*copy, "ImageIn", i == 0 ? static_cast<Operator&>(*b->fixedA) : *b->passThrough.back());
            b->passThrough.push_back(std::move(copy));
        }
        for (int i = 0; i < kChain; ++i) {
            auto blend = OperatorRegistry::Create("Blend");
            Link(*blend, "ImageA", i == 0 ? static_cast<Operator&>(*b->fixedA) : *b->blends.back());
            Link(*blend, "ImageB", *b->fixedB);
            // The Color input cycles through 0, 1, 2, 3 along the chain; link 5 gets 5 % 4 = 1.
            static_cast<Float*>(blend->FindInput("Color")->function->GetValue())->value = float(i % 4);
            b->blends.push_back(std::move(blend));

            auto shader = OperatorRegistry::Create("ImageShader");
            static_cast<Text*>(shader->FindInput("Filepath")->function->GetValue())->value =
                "data/shaders/imageShaders/kaleidoscope.hlsl";
            Link(*shader, "ImageIn", i == 0 ? static_cast<Operator&>(*b->fixedA) : *b->shaders.back());
            b->shaders.push_back(std::move(shader));
        }
        // Shaders are built on the first evaluation: keep that out of the timed iterations.
        b->ctx.currentImage = b->target.get();
        b->blends.back()->outputs[0].Evaluate(0.0f, b->ctx);
        b->ctx.currentImage = b->target.get();
        b->shaders.back()->outputs[0].Evaluate(0.0f, b->ctx);
        b->ctx.currentImage = b->target.get();
        b->passThrough.back()->outputs[0].Evaluate(0.0f, b->ctx);
        // Deleted only after the pass-through warm-up has built its shader from the file.
        std::remove(passPath.c_str());
        // Waits for the warm-up GPU work so it cannot spill into the first timed iteration.
        glFinish();
        return b;
    }();
    return *bench;
}

// One full-screen copy of imageA into the target over the whole region: the unit every ratio is
// measured in.
void Baseline(Bench& b) {
    CopyPass(b.ctx, *b.target, *b.imageA, b.ctx.region, CopyRenderStateDesc());
}

// Both figures per iteration: GL timer queries, and the wall time of each part between glFinish
// calls (llvmpipe defers rasterising to flushes, which can move work between queries).
template <typename Pass>
void TimeAgainstBaseline(benchmark::State& state, int operators, Pass pass) {
    // Hands the GpuTiming helper three callbacks: untimed setup (a fresh chain, current image back
    // to the target), the baseline and the pass; the leading :: is needed because this template
    // has the same name.
    Bench& b = GetBench();
    const StageTimes times = ::TimeAgainstBaseline(
        state,
        [&] {
            BeginChain(b.ctx, {kWidth, kHeight, true, true});
            b.ctx.currentImage = b.target.get();
        },
        [&] { Baseline(b); }, [&] { pass(b); }, WallClock::On);
    state.counters["perOperator"] = times.Ratio() / operators;
    state.counters["perOperatorWall"] = times.WallRatio() / operators;
}

// Times the baseline against itself, so its perOperator shows how far the measurement strays from
// 1.
void BM_FullScreenPass(benchmark::State& state) { TimeAgainstBaseline(state, 1, Baseline); }
// UseManualTime makes the reported time the one GpuTiming sets, and the fixed iteration counts
// keep the GPU runs short.
BENCHMARK(BM_FullScreenPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_BlendChain20(benchmark::State& state) {
    // Pulling only the last blend evaluates the whole chain back to fixedA; every evaluation uses
    // time 1.0.
    TimeAgainstBaseline(state, kChain, [](Bench& b) { b.blends.back()->outputs[0].Evaluate(1.0f, b.ctx); });
}
BENCHMARK(BM_BlendChain20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ImageShaderChain20(benchmark::State& state) {
    TimeAgainstBaseline(state, kChain, [](Bench& b) { b.shaders.back()->outputs[0].Evaluate(1.0f, b.ctx); });
}
BENCHMARK(BM_ImageShaderChain20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_PassThroughImageShaderChain20(benchmark::State& state) {
    TimeAgainstBaseline(state, kChain, [](Bench& b) { b.passThrough.back()->outputs[0].Evaluate(1.0f, b.ctx); });
}
BENCHMARK(BM_PassThroughImageShaderChain20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
