// Profiler: percentiles, self and inclusive attribution on the CPU and from GPU timestamps.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "device/GpuTimerPool.h"
#include "graph/Operator.h"
#include "graph/ProfileReport.h"
#include "graph/Profiler.h"

namespace {

// Waits a given time, then pulls each of its inputs' sources.
class SlowOp : public Operator {
public:
    struct Wait : Function {
        std::chrono::microseconds duration{0};
        void Evaluate(float t, const SourceList& sources, RenderContext& ctx) override {
            std::this_thread::sleep_for(duration);
            for (Property* input : sources) input->Evaluate(t, ctx);
        }
    };
    SlowOp(const char* type, int microseconds) {
        typeName = type;
        AddFloatInput("In", 0.0f);
        auto f = std::make_unique<Wait>();
        f->duration = std::chrono::microseconds(microseconds);
        AddOutput(PropertyType::Float, "Out", std::move(f));
        FinishDeclaration();
    }
    void PullFrom(SlowOp& upstream) {
        Connection c;
        c.sourceOperator = &upstream;
        c.sourceProperty = &upstream.outputs[0];
        c.targetOperator = this;
        c.targetProperty = &inputs[0];
        AddConnection(c);
    }
};

std::map<std::string, ProfileEntry> ByName(const std::vector<ProfileEntry>& entries) {
    std::map<std::string, ProfileEntry> m;
    for (const ProfileEntry& e : entries) m[e.name] = e;
    return m;
}

// Installs a profiler for the test's scope.
struct Installed {
    Profiler& p;
    explicit Installed(Profiler& profiler) : p(profiler) { g_profiler = &p; }
    ~Installed() { g_profiler = nullptr; }
};

}  // namespace

TEST(Profiler, PercentilesInterpolateBetweenRanks) {
    // Sorted: 15 20 35 40 50; rank of p = p/100 x 4.
    const std::vector<double> v = {40, 15, 50, 35, 20};
    EXPECT_DOUBLE_EQ(Percentile(v, 0), 15);
    EXPECT_DOUBLE_EQ(Percentile(v, 50), 35);
    EXPECT_DOUBLE_EQ(Percentile(v, 95), 48);    // 40 + 0.8 x 10
    EXPECT_DOUBLE_EQ(Percentile(v, 99), 49.6);  // 40 + 0.96 x 10
    EXPECT_DOUBLE_EQ(Percentile(v, 100), 50);
    EXPECT_DOUBLE_EQ(Percentile({1, 2, 3, 4}, 50), 2.5);
    EXPECT_DOUBLE_EQ(Percentile({7}, 99), 7);
    EXPECT_DOUBLE_EQ(Percentile({}, 50), 0);
    EXPECT_DOUBLE_EQ(Percentile(v, 250), 50);  // out of range clamps

    std::vector<double> frames(100);
    for (int i = 0; i < 100; ++i) frames[size_t(i)] = double(i + 1);  // 1 .. 100 ms
    const FrameTimeSummary s = SummariseFrameTimes(frames);
    EXPECT_EQ(s.count, 100u);
    EXPECT_DOUBLE_EQ(s.medianMs, 50.5);
    EXPECT_DOUBLE_EQ(s.p95Ms, 95.05);
    EXPECT_DOUBLE_EQ(s.p99Ms, 99.01);
    EXPECT_DOUBLE_EQ(s.worstMs, 100);
    EXPECT_DOUBLE_EQ(s.meanMs, 50.5);
}

TEST(Profiler, SelfTimeLeavesOutInputsAndInclusiveCountsNestedTypesOnce) {
    // Outer (2 ms) pulls Inner (3 ms), which pulls another Inner (3 ms).
    SlowOp outer("Outer", 2000), inner("Inner", 3000), innermost("Inner", 3000);
    outer.PullFrom(inner);
    inner.PullFrom(innermost);
    Profiler profiler;
    RenderContext ctx;
    {
        Installed on(profiler);
        for (int frame = 0; frame < 2; ++frame) {
            outer.outputs[0].Evaluate(0.0f, ctx);
            profiler.EndFrame(10.0);
        }
    }
    // Off again: nothing more is counted.
    outer.outputs[0].Evaluate(0.0f, ctx);

    auto ops = ByName(profiler.Operators());
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops["Outer"].count, 2u);
    EXPECT_EQ(ops["Inner"].count, 4u);
    // The outer's own share excludes the 6 ms below it each frame.
    EXPECT_GE(ops["Outer"].cpuSelfMs, 2 * 2.0);
    EXPECT_GE(ops["Outer"].cpuInclusiveMs - ops["Outer"].cpuSelfMs, 2 * 6.0);
    EXPECT_GE(ops["Inner"].cpuSelfMs, 4 * 3.0);
    // Inner inside Inner: inclusive is the outermost one's time, not the sum of both levels, so
    // with nothing else below it equals the summed self times.
    EXPECT_NEAR(ops["Inner"].cpuInclusiveMs, ops["Inner"].cpuSelfMs, 1e-3);
    // Self times add up to the top-level inclusive time: nothing counted twice or lost.
    EXPECT_NEAR(ops["Outer"].cpuSelfMs + ops["Inner"].cpuSelfMs, ops["Outer"].cpuInclusiveMs, 1e-3);
    // Sorted by self time.
    EXPECT_EQ(profiler.Operators().front().name, "Inner");
    EXPECT_EQ(profiler.Frames().count, 2u);
}

namespace {

// Timestamps in microseconds of a clock the test sets; every result is there at once.
struct ManualClock final : TimestampSource {
    uint64_t* now;
    std::map<uint32_t, uint64_t> issued;
    uint32_t next = 1;
    explicit ManualClock(uint64_t* clock) : now(clock) {}
    uint32_t Create() override { return next++; }
    void Destroy(uint32_t) override {}
    void Issue(uint32_t q) override { issued[q] = *now; }
    bool Available(uint32_t) override { return true; }
    uint64_t Result(uint32_t q) override { return issued[q]; }
};

}  // namespace

TEST(Profiler, GpuTimeOfNestedPassesIsNotCountedTwice) {
    uint64_t clock = 0;
    GpuTimerPool pool(std::make_unique<ManualClock>(&clock));
    Profiler profiler(&pool);
    SlowOp op("Scene", 0);
    {
        Installed on(profiler);
        g_gpuTimers = &pool;
        // Lighting: 1 ms of its own work, a shadow pass of 4 ms inside, 2 ms more after it;
        // a post pass of 0.5 ms after; an operator with no GPU work at all.
        {
            ProfilePass lighting("Lighting");
            clock = 1'000'000;
            NoteGpuWork();
            clock = 2'000'000;
            {
                ProfilePass shadows("Shadows");
                NoteGpuWork();
                clock = 6'000'000;
            }
            NoteGpuWork();
            clock = 8'000'000;
        }
        {
            ProfilePass post("Post");
            NoteGpuWork();
            clock = 8'500'000;
        }
        RenderContext ctx;
        op.outputs[0].Evaluate(0.0f, ctx);
        g_gpuTimers = nullptr;
        profiler.EndFrame(9.0);
        profiler.Finish();
    }
    auto passes = ByName(profiler.Passes());
    EXPECT_DOUBLE_EQ(passes["Lighting"].gpuInclusiveMs, 7.0);
    EXPECT_DOUBLE_EQ(passes["Lighting"].gpuSelfMs, 3.0);
    EXPECT_DOUBLE_EQ(passes["Shadows"].gpuSelfMs, 4.0);
    EXPECT_DOUBLE_EQ(passes["Post"].gpuSelfMs, 0.5);
    auto ops = ByName(profiler.Operators());
    EXPECT_EQ(ops["Scene"].count, 1u);
    EXPECT_DOUBLE_EQ(ops["Scene"].gpuSelfMs, 0.0);
    EXPECT_EQ(profiler.GpuFramesRead(), 1u);

    // The JSON carries the documented fields, the passes by name.
    const auto json = ProfileToJson(profiler, {{"width", 64}, {"height", 36}, {"headless", true}});
    EXPECT_EQ(json["frames"]["count"], 1);
    EXPECT_EQ(json["settings"]["width"], 64);
    ASSERT_EQ(json["passes"].size(), 3u);
    EXPECT_EQ(json["passes"][0].size(), 6u);
    for (const char* key : {"name", "count", "cpuSelfMs", "cpuInclusiveMs", "gpuMs", "gpuInclusiveMs"})
        EXPECT_TRUE(json["passes"][0].contains(key)) << key;
    EXPECT_EQ(json["operators"][0]["type"], "Scene");
    const std::string table = FormatProfileTable(profiler, {{"width", 64}, {"height", 36}, {"headless", true}});
    EXPECT_NE(table.find("Lighting"), std::string::npos);
    EXPECT_NE(table.find("at 64x36 (headless): 1 frames"), std::string::npos);
}
