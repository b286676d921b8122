// Pulling a chain of value operators, next to the same arithmetic written directly, and with the
// profiler on (PullChain is the evaluation path with profiling off).
#include <benchmark/benchmark.h>

#include "document/Project.h"
#include "graph/Profiler.h"
#include "graph/RenderContext.h"
#include "graph/Value.h"

namespace {

constexpr int kChain = 1000;

// Add operators in a chain: each adds 0.5 to the previous one's result.
struct Chain {
    Graph graph;
    Operator* last = nullptr;
    Chain() {
        Operator* previous = graph.AppendNew("Time");
        for (int i = 0; i < kChain; ++i) {
            Operator* add = graph.AppendNew("Add");
            static_cast<Float*>(add->inputs[1].function->GetValue())->value = 0.5f;
            Connection c;
            c.sourceOperator = previous;
            c.sourceProperty = &previous->outputs[0];
            c.targetOperator = add;
            c.targetProperty = &add->inputs[0];
            add->AddConnection(c);
            previous = add;
        }
        last = previous;
    }
};

void PullChain(benchmark::State& state) {
    Chain chain;
    RenderContext ctx;
    float t = 0.0f;
    for (auto _ : state) {
        chain.last->outputs[0].Evaluate(t, ctx);
        benchmark::DoNotOptimize(ctx.resultRegister);
        t += 0.001f;
    }
    state.counters["ns_per_operator"] =
        benchmark::Counter(double(state.iterations()) * kChain, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PullChain);

// What profiling costs per evaluation: two clock reads, the per-type totals and a GPU scope that
// stays lazy (no GPU work, so no query).
void PullChainProfiled(benchmark::State& state) {
    Chain chain;
    RenderContext ctx;
    GpuTimerPool pool(nullptr);
    Profiler profiler(&pool);
    g_profiler = &profiler;
    float t = 0.0f;
    for (auto _ : state) {
        chain.last->outputs[0].Evaluate(t, ctx);
        benchmark::DoNotOptimize(ctx.resultRegister);
        profiler.EndFrame(0.0);
        t += 0.001f;
    }
    g_profiler = nullptr;
    state.counters["ns_per_operator"] =
        benchmark::Counter(double(state.iterations()) * kChain, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(PullChainProfiled);

void DirectArithmetic(benchmark::State& state) {
    float t = 0.0f;
    float increment = 0.5f;
    for (auto _ : state) {
        float v = t;
        for (int i = 0; i < kChain; ++i) {
            benchmark::DoNotOptimize(increment);
            v = v + increment;
        }
        benchmark::DoNotOptimize(v);
        t += 0.001f;
    }
    state.counters["ns_per_operator"] =
        benchmark::Counter(double(state.iterations()) * kChain, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DirectArithmetic);

}  // namespace

BENCHMARK_MAIN();
