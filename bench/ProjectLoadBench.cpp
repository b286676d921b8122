// Loading a large project from an archive in memory: reading the bytes and the project exchange.
#include <benchmark/benchmark.h>

#include "document/ArchiveCursor.h"
#include "document/Project.h"
#include "document/PropertyArchive.h"

namespace {

// Size of the generated project; the link counts below follow from it.
constexpr int kOperators = 10000;

// 10,000 Add operators, each fed by the two before it: 20,000 connections.
std::vector<uint8_t> LargeProjectBytes() {
    // Initialise must run before graphs[0] is read on the next line.
    Project project;
    project.Initialise();
    Graph& graph = *project.graphs[0];
    std::vector<Operator*> ops;
    for (int i = 0; i < kOperators; ++i) ops.push_back(graph.AppendNew("Add"));
    // Joins from's first output to input number input of to; the connection is recorded on the
    // target operator.
    auto link = [](Operator* from, Operator* to, int input) {
        Connection c;
        c.sourceOperator = from;
        c.sourceProperty = &from->outputs[0];
        c.targetOperator = to;
        c.targetProperty = &to->inputs[size_t(input)];
        to->AddConnection(c);
    };
    // Two links into ops[0], one into ops[1], 9,999 from each operator's predecessor and 9,998
    // from the one two back: 20,000 in all.
    link(&graph.Input(), ops[0], 0);
    link(&graph.Input(), ops[0], 1);
    link(&graph.Input(), ops[1], 1);
    for (int i = 1; i < kOperators; ++i) link(ops[size_t(i - 1)], ops[size_t(i)], 0);
    for (int i = 2; i < kOperators; ++i) link(ops[size_t(i - 2)], ops[size_t(i)], 1);
    PropertyArchive archive;
    // The same Exchange call writes the project into the archive here (true) and reads it back in
    // the benchmarks (false).
    project.Exchange(ArchiveCursor(&archive.Root(), true));
    return archive.WriteToBytes();
}

void LoadLargeProject(benchmark::State& state) {
    // The bytes are built once, untimed; each iteration times parsing them and exchanging them
    // into a new Project.
    const std::vector<uint8_t> bytes = LargeProjectBytes();
    for (auto _ : state) {
        PropertyArchive archive;
        archive.Read(bytes.data(), bytes.size());
        Project project;
        project.Exchange(ArchiveCursor(&archive.Root(), false));
        benchmark::DoNotOptimize(project.graphs.data());
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(LoadLargeProject)->Unit(benchmark::kMillisecond);

void ExchangeOnly(benchmark::State& state) {
    // The archive is parsed once outside the loop, so only the exchange is timed; the gap to
    // LoadLargeProject is the parse cost.
    const std::vector<uint8_t> bytes = LargeProjectBytes();
    PropertyArchive archive;
    archive.Read(bytes.data(), bytes.size());
    for (auto _ : state) {
        Project project;
        project.Exchange(ArchiveCursor(&archive.Root(), false));
        benchmark::DoNotOptimize(project.graphs.data());
    }
}
BENCHMARK(ExchangeOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
