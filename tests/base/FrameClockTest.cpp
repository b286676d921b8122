/*
 * Checks that the global frame clock's first update after Reset sets the total time equal to the
 * measured delta.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/FrameClock.h"

TEST(FrameClock, DeltaIsClampedButTheTotalTakesTheRawValue) {
    FrameClock& clock = GlobalFrameClock();
    EXPECT_GT(clock.secondsPerTick, 0.0);
    clock.Reset();
    EXPECT_EQ(clock.totalTime, 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    clock.UpdateClock();
    EXPECT_GE(clock.frameDelta, 0.004);
    EXPECT_LT(clock.frameDelta, 5.0);
    EXPECT_DOUBLE_EQ(clock.totalTime, clock.frameDelta);

    // A counter that went backwards (last value in the future): no negative frame delta.
    const double totalBefore = clock.totalTime;
    // Placing lastCounter one second's worth of ticks in the future gives a raw delta near -1 s,
    // so frameDelta clamps to 0 while totalTime still drops.
    clock.lastCounter = FrameClock::ReadCounter() + static_cast<int64_t>(1.0 / clock.secondsPerTick);
    clock.UpdateClock();
    EXPECT_EQ(clock.frameDelta, 0.0);
    EXPECT_LT(clock.totalTime, totalBefore - 0.5);
}
