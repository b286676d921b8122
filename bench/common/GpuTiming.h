#pragma once
// The GPU timing loop the rendering benchmarks share: per iteration, an untimed preparation, then
// the baseline (one bare full-screen pass) and the stage, each inside its own GL timer query, so
// a stage is reported as a ratio to the baseline measured in the same run and the figure holds on
// a busy machine.
#include <benchmark/benchmark.h>

#include <functional>

struct StageTimes {
    double baseline = 0.0, stage = 0.0;          // timer-query totals, seconds
    double wallBaseline = 0.0, wallStage = 0.0;  // between glFinish calls, seconds (WallClock::On)
    double Ratio() const { return baseline > 0.0 ? stage / baseline : 0.0; }
    double WallRatio() const { return wallBaseline > 0.0 ? wallStage / wallBaseline : 0.0; }
};

// On: a glFinish closes each timed part and its wall time is kept as well; llvmpipe defers
// rasterising to flushes, so its timer queries can see only part of a stage's work.
enum class WallClock { Off, On };

// The manual iteration time is the stage's timer-query time (use UseManualTime()).
StageTimes TimeAgainstBaseline(benchmark::State& state, const std::function<void()>& prepare,
                               const std::function<void()>& baseline, const std::function<void()>& stage,
                               WallClock wall);

// The counters "ratio" and, with the wall clock, "wallRatio".
void ReportRatios(benchmark::State& state, const StageTimes& times, WallClock wall);
