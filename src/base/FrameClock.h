#pragma once
#include <cstdint>

// Wall-clock frame timing shared by everything that animates with real time.
struct FrameClock {
    double secondsPerTick = 0.0;
    int64_t lastCounter = 0;
    double frameDelta = 0.0;  // seconds since the previous update, never negative
    double totalTime = 0.0;   // sum of the raw deltas since the last Reset

    // Reads the counter; the total takes the raw delta, the frame delta is clamped at 0.
    void UpdateClock();
    // Restarts measuring from now.
    void Reset();

    static int64_t ReadCounter();
};

FrameClock& GlobalFrameClock();
