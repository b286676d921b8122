// Frame throttle: waits only for earlier frames, bounds the frames in flight, leaks no fence.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "device/FrameThrottle.h"

namespace {

struct ScriptedFences final : FenceSource {
    struct State {
        uint64_t next = 1;
        std::set<uint64_t> alive;
        std::vector<uint64_t> waited;
    };
    State& s;
    explicit ScriptedFences(State& state) : s(state) {}
    uint64_t Insert() override {
        s.alive.insert(s.next);
        return s.next++;
    }
    void Wait(uint64_t fence) override {
        EXPECT_EQ(s.alive.count(fence), 1u) << "waited on a deleted fence";
        s.waited.push_back(fence);
    }
    void Delete(uint64_t fence) override { EXPECT_EQ(s.alive.erase(fence), 1u) << "fence deleted twice"; }
};

}  // namespace

TEST(FrameThrottle, WaitsForEarlierFramesOnlyAndReleasesEveryFence) {
    for (uint32_t ahead : {1u, 2u}) {
        ScriptedFences::State state;
        {
            FrameThrottle throttle(std::make_unique<ScriptedFences>(state), ahead);
            for (uint64_t frame = 1; frame <= 5; ++frame) {
                throttle.EndFrame();
                // Frame k's fence is k: the frame just ended is never waited for, the one `ahead`
                // frames back always is.
                if (frame > ahead) {
                    ASSERT_FALSE(state.waited.empty());
                    EXPECT_EQ(state.waited.back(), frame - ahead) << "ahead " << ahead;
                } else {
                    EXPECT_TRUE(state.waited.empty()) << "ahead " << ahead;
                }
                EXPECT_EQ(throttle.FramesInFlight(), std::min<uint64_t>(frame, ahead));
            }
            EXPECT_EQ(state.waited.size(), 5u - ahead);
        }
        EXPECT_TRUE(state.alive.empty()) << "fences left behind, ahead " << ahead;
    }
}
