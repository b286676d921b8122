// Reading a project-shaped archive of about a million nodes, next to a bare pass that decodes the
// same records without building a tree. The ratio of the two is the figure to watch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "document/ArchiveCursor.h"
#include "document/PropertyArchive.h"

namespace {

// Builds the archive once, on the first call, and both benchmarks reuse the same bytes. The
// running count adds 3 per graph, 8 per operator, 2 per input and 6 per connection, so each graph
// adds 3 + 200·8 + 200·14·2 + 199·6 = 8,397. Graphs are added until the count reaches 1,000,000:
// 119 graphs give 999,243, so the loop makes 120 and stops at 1,007,640.
const std::vector<uint8_t>& ProjectBytes() {
    static const std::vector<uint8_t> bytes = [] {
        PropertyArchive a;
        ArchiveCursor root(&a.Root(), true);
        const char* types[] = {"Cube", "Transform", "Material", "Bloom", "Sin", "Camera"};
        const char* props[] = {"Position.X", "Position.Y", "Position.Z", "Rotation.X", "Rotation.Y",
                               "Rotation.Z", "Scale.X", "Scale.Y", "Scale.Z", "Color.R", "Color.G",
                               "Color.B", "Steps Per Second", "Intensity"};
        int nodes = 0;
        // The stop condition tests the node count, not g, so the number of graphs follows from the
        // per-graph count.
        for (int g = 0; nodes < 1000000; ++g) {
            ArchiveCursor graph = root.Child("graph", g);
            int32_t id = 1000 + g;
            std::string name = "scene" + std::to_string(g);
            graph.ExchangeInt32("id", id);
            graph.ExchangeString("name", name);
            nodes += 3;
            for (int k = 0; k < 200; ++k) {
                ArchiveCursor op = graph.Child("operator", k);
                // Types cycle every six operators. Only operators whose index is a multiple of 3
                // get a custom name ("node0", "node3", …); the others get an empty string.
                std::string type = types[k % 6], custom = k % 3 ? "" : "node" + std::to_string(k);
                float pos[2] = {float(k), float(-k)};
                uint8_t hidden = 0;
                op.ExchangeInt32("id", k);
                op.ExchangeString("type", type);
                op.ExchangeVec2("pos", pos);
                op.ExchangeUInt8("hidden", hidden);
                op.ExchangeUInt8("childrenHidden", hidden);
                op.ExchangeString("customName", custom);
                nodes += 8;
                for (int j = 0; j < 14; ++j) {
                    float v = float(j) * 0.25f;
                    // Each of the 14 input children holds one float named after props[j], with
                    // value j·0.25 (j = 13 gives 3.25).
                    op.Child("input", j).ExchangeFloat(props[j], &v);
                    nodes += 2;
                }
                // Operator k takes its input from operator k − 1, so operator 0 has no connection
                // and each graph has 199.
                if (k > 0) {
                    ArchiveCursor c = op.Child("connection", 0);
                    int32_t src = k - 1, idx = 0;
                    std::string sp = "OutScene", tp = "Position.X";
                    c.ExchangeInt32("source", src);
                    c.ExchangeString("sourceProp", sp);
                    c.ExchangeInt32("target", k);
                    c.ExchangeString("targetProp", tp);
                    c.ExchangeInt32("sourceIndexInTarget", idx);
                    nodes += 6;
                }
            }
        }
        // The serialised layout produced here is what BareDecoder walks field by field.
        return a.WriteToBytes();
    }();
    return bytes;
}

// Decodes every record's fields and value bytes, keeping nothing.
struct BareDecoder {
    // A read cursor that Field and Records advance past each field as they decode it.
    const uint8_t* p;
    const uint8_t* end;
    // Sums the names, indices and value prefixes. It is passed to DoNotOptimize so that the
    // decoding cannot be optimised away.
    uint64_t checksum = 0;
    int64_t nodes = 0;

    // A two-bit code selects the field width: 1 is one byte, 2 is two bytes little-endian (0x34
    // 0x12 gives 0x1234), and 3 is four bytes in host order. Code 0 means the field is absent: it
    // returns 0 and does not advance p.
    uint32_t Field(unsigned code) {
        uint32_t v = 0;
        switch (code) {
            case 1: v = p[0]; p += 1; break;
            case 2: v = uint32_t(p[0]) | uint32_t(p[1]) << 8; p += 2; break;
            case 3: std::memcpy(&v, p, 4); p += 4; break;
            default: break;
        }
        return v;
    }
    void Records(uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            // The 16-bit header packs width codes: bits 4–5 give the name, 6–7 the index, 8–9 an
            // explicit value size and 10–11 the child count. A nonzero low nibble alone implies a
            // 4-byte value.
            unsigned h = unsigned(p[0]) | unsigned(p[1]) << 8;
            p += 2;
            uint32_t name = Field((h >> 4) & 3), index = Field((h >> 6) & 3);
            uint32_t size = (h & 0xF) ? 4 : 0;
            if ((h >> 8) & 3) size = Field((h >> 8) & 3);
            uint32_t children = Field((h >> 10) & 3);
            uint32_t value = 0;
            // At most four value bytes enter the checksum. Longer values are skipped whole by the
            // advance that follows.
            std::memcpy(&value, p, size < 4 ? size : 4);
            p += size;
            checksum += name + index + value;
            ++nodes;
            // Children follow their parent directly, so recursion depth equals tree depth.
            Records(children);
        }
    }
};

void BM_ArchiveRead(benchmark::State& state) {
    const auto& bytes = ProjectBytes();
    int64_t nodes = 0;
    for (auto _ : state) {
        PropertyArchive a;
        bool ok = a.Read(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(ok);
        // Pausing keeps the node count and the tree's destruction out of the timed read.
        state.PauseTiming();
        // The count runs once, as a depth-first walk with an explicit stack. It counts the
        // children of every node, so the root itself is not included.
        if (nodes == 0) {
            std::vector<const ArchiveNode*> stack{&a.Root()};
            while (!stack.empty()) {
                const ArchiveNode* n = stack.back();
                stack.pop_back();
                nodes += int64_t(n->Children().size());
                for (const ArchiveNode* c : n->Children()) stack.push_back(c);
            }
        }  // freeing the tree is not part of reading
        // Assigning an empty archive frees the tree while timing is still paused.
        a = PropertyArchive();
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(nodes);
    // kIsIterationInvariantRate multiplies by the iteration count and divides by elapsed time,
    // giving nodes read per second.
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_BareDecode(benchmark::State& state) {
    const auto& bytes = ProjectBytes();
    int64_t nodes = 0;
    for (auto _ : state) {
        BareDecoder d{bytes.data(), bytes.data() + bytes.size()};
        // Skips the 4-byte leading field, then reads the string-table count.
        d.p += 4;
        uint32_t strings;
        std::memcpy(&strings, d.p, 4);
        d.p += 4;
        // Each string is a 2-byte little-endian length followed by its bytes. A length of 5
        // advances p by 7.
        for (uint32_t i = 0; i < strings; ++i) d.p += 2 + (uint32_t(d.p[0]) | uint32_t(d.p[1]) << 8);
        uint32_t rootChildren;
        // The root's child count comes directly after the string table. Records then decodes the
        // whole tree from there.
        std::memcpy(&rootChildren, d.p, 4);
        d.p += 4;
        d.Records(rootChildren);
        benchmark::DoNotOptimize(d.checksum);
        // Every pass decodes the same bytes, so the last pass's count stands for all of them.
        nodes = d.nodes;
    }
    state.counters["nodes"] = double(nodes);
    state.counters["nodes/s"] = benchmark::Counter(double(nodes), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace

BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
