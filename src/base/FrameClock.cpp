/*
 * Measures wall-clock time between frames with the steady clock. UpdateClock adds each raw delta
 * to the total and clamps the frame delta at zero, and Reset restarts the total from now.
 * GlobalFrameClock shares one instance.
 */
#include "base/FrameClock.h"

#include <chrono>

int64_t FrameClock::ReadCounter() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

void FrameClock::UpdateClock() {
    int64_t now = ReadCounter();
    double delta = static_cast<double>(now - lastCounter) * secondsPerTick;
    lastCounter = now;
    totalTime += delta;
    frameDelta = delta > 0.0 ? delta : 0.0;
}

void FrameClock::Reset() {
    lastCounter = ReadCounter();
    totalTime = 0.0;
}

FrameClock& GlobalFrameClock() {
    using Period = std::chrono::steady_clock::period;
    // The tick length comes from the clock's period, 1e-9 s for nanoseconds. lastCounter starts at
    // 0, so Reset should come before the first update.
    static FrameClock clock{static_cast<double>(Period::num) / static_cast<double>(Period::den), 0, 0.0, 0.0};
    return clock;
}
