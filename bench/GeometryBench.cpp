// 10,000 unit cubes into a 1280 x 720 G-buffer three ways, wall time per frame with the GPU work
// finished (llvmpipe renders on the CPU): 10,000 "Cube" leaves under "Repeat" (one draw each),
// one "ReplicateInst" of the same cube (one instanced draw, the instance stream unchanged), and
// the raw GL instanced draw of the same buffers with every binding already in place. The
// instanced benchmark times the raw draw in the same iteration and reports "ratio" = operator /
// raw; the leaf benchmark reports "perLeaf" (ns).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "device/DisplaySettings.h"
#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "device/ShaderProgram.h"
#include "graph/Operator.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"
#include "platform/GraphicsContext.h"
#include "scene/InstancedPart.h"
#include "deferred/MeshBuilder.h"
#include "scene/MeshOperators.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kCubes = 10000;
const char* kCubePath = "/tmp/quolm-geometry-bench-cube.obj";

struct Bench {
    std::unique_ptr<GraphicsContext> context;
    RenderContext ctx;
    std::unique_ptr<Operator> repeat, cube, replicate;
};

void SetFloat(Operator& op, const char* name, float value) {
    static_cast<Float*>(op.FindInput(name)->function->GetValue())->value = value;
}

// The builder's unit box as an OBJ file (24 vertices, 12 triangles), so the instanced operators
// draw the very vertices the "Cube" leaves draw.
void WriteCubeObj() {
    MeshBuilder box;
    BuildBox(box);
    std::ofstream out(kCubePath);
    for (size_t i = 0; i < box.VertexCount(); ++i) {
        out << "v " << box.positions[i][0] << " " << box.positions[i][1] << " " << box.positions[i][2] << "\n";
        out << "vn " << box.normals[i][0] << " " << box.normals[i][1] << " " << box.normals[i][2] << "\n";
    }
    for (size_t i = 0; i + 2 < box.indices.size(); i += 3)
        out << "f " << box.indices[i] + 1 << "//" << box.indices[i] + 1 << " " << box.indices[i + 1] + 1 << "//"
            << box.indices[i + 1] + 1 << " " << box.indices[i + 2] + 1 << "//" << box.indices[i + 2] + 1 << "\n";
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
        b->ctx.screenWidth = kWidth;
        b->ctx.screenHeight = kHeight;
        b->ctx.region = {0, 0, kWidth, kHeight};
        b->ctx.camera.camera = Matrix4::FromBasis({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -60});
        b->ctx.camera.previousCamera = b->ctx.camera.camera;
        b->ctx.camera.projection = Matrix4::Perspective(60.0f, float(kWidth) / kHeight, 0.1f, 1000.0f);
        BeginChain(b->ctx, {kWidth, kHeight, true, true});

        // Repeat: a 100 x 100 wall of cubes, each step 0.6 along X and, through the rotation,
        // spreading the rows; the same count and cube as the instanced draw.
        b->cube = OperatorRegistry::Create("Cube");
        b->repeat = OperatorRegistry::Create("Repeat");
        Property* in = b->repeat->FindInput("InScene");
        in->AddSource(&b->cube->outputs[0], -1);
        SetFloat(*b->repeat, "Count", kCubes);
        SetFloat(*b->repeat, "Position.X", 0.004f);
        SetFloat(*b->repeat, "Rotation.Z", 0.5f);
        SetFloat(*b->repeat, "Scale.X", 1.0f);

        WriteCubeObj();
        b->replicate = OperatorRegistry::Create("ReplicateInst");
        static_cast<Text*>(b->replicate->FindInput("Filepath")->function->GetValue())->value = kCubePath;
        SetFloat(*b->replicate, "Count", kCubes);
        SetFloat(*b->replicate, "Mode", 1);  // points in a cube
        SetFloat(*b->replicate, "Radius", 25);
        return b;
    }();
    return *bench;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_RepeatCubeLeaves(benchmark::State& state) {
    Bench& b = GetBench();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BeginChain(b.ctx, {kWidth, kHeight, true, true});
        glFinish();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        b.repeat->outputs[0].Evaluate(0.0f, b.ctx);
        glFinish();
        const double s = Seconds(start);
        total += s;
        state.SetIterationTime(s);
    }
    state.counters["perLeaf"] = state.iterations() ? total / double(state.iterations()) / kCubes * 1e9 : 0.0;
    state.counters["draws"] = b.ctx.lists.gbufferDraws;
}
BENCHMARK(BM_RepeatCubeLeaves)->UseManualTime()->Unit(benchmark::kMillisecond);

// The raw draw: the instanced operator's own buffers and program, already bound by one draw.
void RawInstancedDraw(Bench& b, MeshBuffers& mesh, uint32_t count) {
    glDrawElementsInstanced(GL_TRIANGLES, GLsizei(mesh.indexCount), GL_UNSIGNED_SHORT, nullptr, GLsizei(count));
}

void BM_ReplicateInstAgainstRawDraw(benchmark::State& state) {
    Bench& b = GetBench();
    b.replicate->outputs[0].Evaluate(0.0f, b.ctx);  // loads the file and writes the stream once
    auto& function = static_cast<ReplicateInstOp::ReplicateInstFunction&>(*b.replicate->outputs[0].function);
    InstancedPart& part = function.Instanced();
    DeferredResources& deferred = *b.ctx.deferred;
    double operatorTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BeginChain(b.ctx, {kWidth, kHeight, true, true});
        glFinish();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        b.replicate->outputs[0].Evaluate(0.0f, b.ctx);
        glFinish();
        const double op = Seconds(start);

        state.PauseTiming();
        BeginChain(b.ctx, {kWidth, kHeight, true, true});
        // Bind everything through one zero-instance-cost setup outside the timing.
        DrawContext& draw = deferred.adapter.GetDrawContext();
        draw.BindTargets(b.ctx.targets);
        ShaderProgram* program = deferred.pass.InstanceProgram();
        deferred.pass.SetPerDrawParameters(*program, b.ctx);
        DrawItem item;
        item.program = program;
        item.mesh = &part.Buffers();
        item.instanceCount = 1;
        item.flags = DrawItem::kInstanced;
        draw.Draw(item);
        glFinish();
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        RawInstancedDraw(b, part.Buffers(), part.Count());
        glFinish();
        const double raw = Seconds(start);
        draw.UnbindTargets();

        operatorTotal += op;
        rawTotal += raw;
        state.SetIterationTime(op);
    }
    state.counters["ratio"] = rawTotal > 0 ? operatorTotal / rawTotal : 0.0;
    state.counters["rawMs"] = state.iterations() ? rawTotal / double(state.iterations()) * 1e3 : 0.0;
}
BENCHMARK(BM_ReplicateInstAgainstRawDraw)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
