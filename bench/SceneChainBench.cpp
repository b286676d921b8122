// Scene chains: 1,000 nested "Transform" operators and a "Repeat" of 10,000 copies over an empty
// scene, next to a chain of 1,000 "Add" operators pulled in the same run (the value-operator
// baseline the transforms are compared with).
#include <benchmark/benchmark.h>

#include "document/Project.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"

namespace {

constexpr int kChain = 1000;
constexpr int kCopies = 10000;

void Link(Operator& source, Operator& target, Property& input) {
    Connection c;
    c.sourceOperator = &source;
    c.sourceProperty = &source.outputs[0];
    c.targetOperator = &target;
    c.targetProperty = &input;
    target.AddConnection(c);
}

void SetValue(Operator& op, const char* name, float value) {
    static_cast<Float*>(op.FindInput(name)->function->GetValue())->value = value;
}

// Each Add adds 0.5 to the previous one's result.
struct AddChain {
    Graph graph;
    Operator* last = nullptr;
    AddChain() {
        Operator* previous = graph.AppendNew("Time");
        for (int i = 0; i < kChain; ++i) {
            Operator* add = graph.AppendNew("Add");
            SetValue(*add, "Value 2", 0.5f);
            Link(*previous, *add, add->inputs[0]);
            previous = add;
        }
        last = previous;
    }
};

// Transform i evaluates transform i + 1 as its scene; the innermost has no scene.
struct TransformChain {
    Graph graph;
    Operator* top = nullptr;
    explicit TransformChain(bool rotated) {
        Operator* below = nullptr;
        for (int i = 0; i < kChain; ++i) {
            Operator* transform = graph.AppendNew("Transform");
            SetValue(*transform, "Position.X", 0.001f);
            if (rotated) {
                SetValue(*transform, "Rotation.Y", 0.3f);
                SetValue(*transform, "Scale.Z", 1.0001f);
            }
            if (below) Link(*below, *transform, transform->inputs[0]);
            below = transform;
        }
        top = below;
    }
};

void Report(benchmark::State& state, const char* name, int count) {
    state.counters[name] =
        benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void AddChainPull(benchmark::State& state) {
    AddChain chain;
    RenderContext ctx;
    float t = 0.0f;
    for (auto _ : state) {
        chain.last->outputs[0].Evaluate(t, ctx);
        benchmark::DoNotOptimize(ctx.resultRegister);
        t += 0.001f;
    }
    Report(state, "s_per_operator", kChain);
}
BENCHMARK(AddChainPull);

void NestedTransforms(benchmark::State& state) {
    TransformChain chain(state.range(0) != 0);
    RenderContext ctx;
    float t = 0.0f;
    for (auto _ : state) {
        chain.top->outputs[0].Evaluate(t, ctx);
        benchmark::DoNotOptimize(ctx.worldTransform);
        t += 0.001f;
    }
    Report(state, "s_per_operator", kChain);
}
// 0: translated only (the common case); 1: rotated and scaled as well.
BENCHMARK(NestedTransforms)->Arg(0)->Arg(1);

void RepeatCopies(benchmark::State& state) {
    Graph graph;
    Operator* repeat = graph.AppendNew("Repeat");
    SetValue(*repeat, "Count", float(kCopies));
    SetValue(*repeat, "Position.X", 0.5f);
    if (state.range(0) != 0) SetValue(*repeat, "Rotation.Y", 3.0f);
    RenderContext ctx;
    float t = 0.0f;
    for (auto _ : state) {
        repeat->outputs[0].Evaluate(t, ctx);
        benchmark::DoNotOptimize(ctx.worldTransform);
        t += 0.001f;
    }
    Report(state, "s_per_copy", kCopies);
}
// 0: translated copies; 1: rotated copies.
BENCHMARK(RepeatCopies)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
