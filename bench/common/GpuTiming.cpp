/*
 * Runs the loop the rendering benchmarks share. Each iteration pauses the benchmark timer while an
 * optional preparation runs and the GPU drains, then wraps the baseline and the stage in two
 * reused GL_TIME_ELAPSED queries. With the wall clock on, it also keeps steady-clock spans closed
 * by glFinish. The stage's query time becomes the manual iteration time, and ReportRatios turns
 * the totals into counters.
 */
#include "GpuTiming.h"

#include <epoxy/gl.h>

#include <chrono>

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Created on first use, when the benchmark's context is current.
const GLuint* Queries() {
    // The two query names are generated once and reused by every benchmark. Zero marks them as not
    // yet created, so the first call must happen with a GL context current.
    static GLuint queries[2] = {};
    if (!queries[0]) glGenQueries(2, queries);
    return queries;
}

}  // namespace

StageTimes TimeAgainstBaseline(benchmark::State& state, const std::function<void()>& prepare,
                               const std::function<void()>& baseline, const std::function<void()>& stage,
                               WallClock wall) {
    const GLuint* queries = Queries();
    const bool withWall = wall == WallClock::On;
    StageTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        if (prepare) prepare();
        // Draining the untimed preparation here keeps its GPU work out of the baseline's query and
        // wall span.
        glFinish();
        state.ResumeTiming();
        const double t0 = Now();
        glBeginQuery(GL_TIME_ELAPSED, queries[0]);
        baseline();
        glEndQuery(GL_TIME_ELAPSED);
        if (withWall) glFinish();
        const double t1 = Now();
        glBeginQuery(GL_TIME_ELAPSED, queries[1]);
        stage();
        glEndQuery(GL_TIME_ELAPSED);
        if (withWall) glFinish();
        const double t2 = Now();
        if (withWall) {
            times.wallBaseline += t1 - t0;
            times.wallStage += t2 - t1;
        }
        GLuint64 base = 0, measured = 0;
        // With GL_QUERY_RESULT, each read waits until that query's result is available before the
        // totals are added.
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &base);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &measured);
        times.baseline += double(base) * 1e-9;
        times.stage += double(measured) * 1e-9;
        state.SetIterationTime(double(measured) * 1e-9);
    }
    return times;
}

void ReportRatios(benchmark::State& state, const StageTimes& times, WallClock wall) {
    state.counters["ratio"] = times.Ratio();
    if (wall == WallClock::On) state.counters["wallRatio"] = times.WallRatio();
}
