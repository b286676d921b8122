// Timestamp pool: lazy and shared timestamps, results that arrive late, dropped frames, reuse.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DeviceFixture.h"
#include "device/GpuTimerPool.h"

namespace {

// Timestamps whose arrival the test decides: each issued query gets the next tick of a clock
// advanced by the test, and becomes available only once released.
struct ScriptedSource final : TimestampSource {
    struct State {
        uint32_t nextName = 1;
        uint64_t clock = 0;
        std::map<uint32_t, uint64_t> issued;   // query -> time
        std::set<uint32_t> arrived;
        std::set<uint32_t> destroyed;
        std::vector<uint32_t> issueOrder;
        bool arriveOnFinish = true;
        int finishes = 0;
    };
    State& s;
    explicit ScriptedSource(State& state) : s(state) {}
    uint32_t Create() override { return s.nextName++; }
    void Destroy(uint32_t q) override { s.destroyed.insert(q); }
    void Issue(uint32_t q) override {
        EXPECT_EQ(s.destroyed.count(q), 0u) << "a destroyed query was issued again";
        s.issued[q] = s.clock;
        s.arrived.erase(q);
        s.issueOrder.push_back(q);
    }
    bool Available(uint32_t q) override { return s.arrived.count(q) != 0; }
    uint64_t Result(uint32_t q) override {
        EXPECT_TRUE(Available(q)) << "result read before it arrived";
        return s.issued.at(q);
    }
    void Finish() override {
        ++s.finishes;
        if (s.arriveOnFinish)
            for (auto& [q, t] : s.issued) s.arrived.insert(q);
    }
    void ArriveAll() {
        for (auto& [q, t] : s.issued) s.arrived.insert(q);
    }
};

struct Delivered {
    uint64_t frame;
    std::vector<uint64_t> ns;
};

}  // namespace

TEST(GpuTimerPool, ScopesGetTimestampsOnlyAroundWorkAndShareThem) {
    ScriptedSource::State state;
    GpuTimerPool pool(std::make_unique<ScriptedSource>(state));

    pool.OpenScope();  // no work inside: costs no query
    EXPECT_FALSE(pool.CloseScope().Measured());
    EXPECT_TRUE(state.issueOrder.empty());

    pool.OpenScope();  // outer
    pool.OpenScope();  // inner, CPU only
    EXPECT_FALSE(pool.CloseScope().Measured());
    pool.OpenScope();  // inner with work: outer and inner begin at one timestamp
    state.clock = 100;
    pool.NoteWork();
    state.clock = 250;
    const GpuInterval inner = pool.CloseScope();
    const GpuInterval outer = pool.CloseScope();  // no work since: shares the inner's end
    ASSERT_TRUE(inner.Measured());
    ASSERT_TRUE(outer.Measured());
    EXPECT_EQ(inner.begin, outer.begin);
    EXPECT_EQ(inner.end, outer.end);
    EXPECT_EQ(state.issueOrder.size(), 2u);

    std::vector<Delivered> got;
    pool.EndFrame();
    for (auto& [q, t] : state.issued) state.arrived.insert(q);
    pool.Collect([&](uint64_t f, const std::vector<uint64_t>& ns) { got.push_back({f, ns}); });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ns[size_t(outer.end)] - got[0].ns[size_t(outer.begin)], 150u);
}

TEST(GpuTimerPool, LateResultsAreDeliveredInOrderAndStaleOnesDropped) {
    ScriptedSource::State state;
    auto owned = std::make_unique<ScriptedSource>(state);
    ScriptedSource* source = owned.get();
    GpuTimerPool pool(std::move(owned), 3);
    std::vector<Delivered> got;
    auto take = [&](uint64_t f, const std::vector<uint64_t>& ns) { got.push_back({f, ns}); };
    auto frameWithWork = [&](uint64_t start) {
        state.clock = start;
        pool.OpenScope();
        pool.NoteWork();
        state.clock = start + 10;
        pool.CloseScope();
        pool.EndFrame();
    };

    // Frame 0's results are slow: nothing is handed over, and nothing waits.
    frameWithWork(1000);
    pool.Collect(take);
    EXPECT_TRUE(got.empty());
    frameWithWork(2000);
    pool.Collect(take);
    EXPECT_TRUE(got.empty());
    // Both arrive two frames late: delivered oldest first with their own times.
    source->ArriveAll();
    pool.Collect(take);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].frame, 0u);
    EXPECT_EQ(got[0].ns, (std::vector<uint64_t>{1000, 1010}));
    EXPECT_EQ(got[1].frame, 1u);
    EXPECT_EQ(got[1].ns, (std::vector<uint64_t>{2000, 2010}));
    EXPECT_EQ(pool.FramesDropped(), 0u);

    // Frame 2 never arrives: after three more frames it is dropped, counted, and its queries are
    // never issued again (the test source fails if they are).
    got.clear();
    frameWithWork(3000);
    const std::set<uint32_t> lost(state.issueOrder.end() - 2, state.issueOrder.end());
    for (int i = 0; i < 4; ++i) {
        frameWithWork(4000 + 1000 * uint64_t(i));
        for (uint32_t q : state.issueOrder)
            if (!lost.count(q)) state.arrived.insert(q);
        pool.Collect(take);
    }
    EXPECT_EQ(pool.FramesDropped(), 1u);
    for (uint32_t q : lost) EXPECT_EQ(state.destroyed.count(q), 1u);
    // Frames after the lost one still come through, in order.
    ASSERT_FALSE(got.empty());
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_LT(got[i].frame, got[i + 1].frame);
    EXPECT_GT(got.front().frame, 2u);
}

TEST(GpuTimerPool, QueriesAreReusedAndDrainWaitsForTheRest) {
    ScriptedSource::State state;
    GpuTimerPool pool(std::make_unique<ScriptedSource>(state));
    uint64_t delivered = 0;
    auto take = [&](uint64_t, const std::vector<uint64_t>&) { ++delivered; };
    for (int frame = 0; frame < 50; ++frame) {
        pool.OpenScope();
        pool.NoteWork();
        pool.CloseScope();
        pool.EndFrame();
        for (auto& [q, t] : state.issued) state.arrived.insert(q);
        pool.Collect(take);
    }
    EXPECT_EQ(delivered, 50u);
    EXPECT_LE(pool.QueryObjects(), 4u);

    // Work still in flight at the end: the drain waits once and hands it over.
    pool.OpenScope();
    pool.NoteWork();
    pool.CloseScope();
    pool.Drain(take);
    EXPECT_EQ(state.finishes, 1);
    EXPECT_EQ(delivered, 51u);
    EXPECT_EQ(pool.PendingFrames(), 0u);
}

TEST(GpuTimerPool, WithoutATimestampSourceScopesStayUnmeasured) {
    GpuTimerPool pool(nullptr);
    pool.OpenScope();
    pool.NoteWork();
    EXPECT_FALSE(pool.CloseScope().Measured());
    int frames = 0;
    pool.EndFrame();
    pool.Drain([&](uint64_t, const std::vector<uint64_t>& ns) {
        ++frames;
        EXPECT_TRUE(ns.empty());
    });
    EXPECT_EQ(frames, 1);
}

class GpuTimerPoolDevice : public DeviceTest {};

TEST_F(GpuTimerPoolDevice, RealTimestampsBracketAClear) {
    std::unique_ptr<TimestampSource> source = CreateGlTimestampSource();
    if (!source) GTEST_SKIP() << "no timer queries on this device";
    GpuTimerPool pool(std::move(source));
    g_gpuTimers = &pool;
    pool.OpenScope();
    const float red[4] = {1, 0, 0, 1};
    adapter().GetDrawContext().ClearTarget(*screen().BackBuffer(), red);
    const GpuInterval interval = pool.CloseScope();
    g_gpuTimers = nullptr;
    ASSERT_TRUE(interval.Measured());
    std::vector<uint64_t> times;
    pool.Drain([&](uint64_t, const std::vector<uint64_t>& ns) { times = ns; });
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GT(times[0], 0u);
    EXPECT_GE(times[1], times[0]);
    EXPECT_EQ(pool.FramesDropped(), 0u);
}
