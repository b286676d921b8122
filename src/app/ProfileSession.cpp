/*
 * Runs one profiling pass. Open checks the JSON path. Start builds the GPU timer pool and the
 * profiler and installs them in the globals g_gpuTimers and g_profiler. EndFrame feeds each
 * frame's wall time. Finish uninstalls them, prints the table and writes the JSON. Uninstall
 * clears a global only while it still points at this session's object, so the destructor cannot
 * remove another session's installation.
 */
#include "app/ProfileSession.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "device/GpuTimerPool.h"
#include "graph/ProfileReport.h"
#include "graph/Profiler.h"

bool ProfileSession::Open(const std::string& jsonPath, std::string& error) {
    jsonPath_ = jsonPath;
    if (jsonPath_.empty()) return true;
    // Better to learn now than after minutes of playing.
    std::ofstream probe(jsonPath_, std::ios::binary | std::ios::trunc);
    if (!probe) {
        error = "--profile: cannot write " + jsonPath_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void ProfileSession::Start(const nlohmann::ordered_json& settings) {
    settings_ = settings;
    std::unique_ptr<TimestampSource> source = CreateGlTimestampSource();
    // Without a GL timestamp source, the pool gets a null source and the profiler is told the GPU
    // is unavailable.
    const bool gpu = source != nullptr;
    timers_ = std::make_unique<GpuTimerPool>(std::move(source));
    profiler_ = std::make_unique<Profiler>(timers_.get());
    profiler_->SetGpuAvailable(gpu);
    g_gpuTimers = timers_.get();
    g_profiler = profiler_.get();
}

void ProfileSession::EndFrame(double wallMs) {
    if (profiler_) profiler_->EndFrame(wallMs);
}

void ProfileSession::Uninstall() {
    if (g_profiler == profiler_.get()) g_profiler = nullptr;
    if (g_gpuTimers == timers_.get()) g_gpuTimers = nullptr;
}

bool ProfileSession::Finish(std::string& error) {
    // Finish without a Start succeeds and prints nothing.
    if (!profiler_) return true;
    Uninstall();
    profiler_->Finish();
    const std::string table = FormatProfileTable(*profiler_, settings_);
    std::fputs(table.c_str(), stderr);
    std::fflush(stderr);
    bool written = true;
    // The table is printed even when writing the JSON fails; only that write can make the result
    // false.
    if (!jsonPath_.empty()) written = WriteProfileJson(jsonPath_, ProfileToJson(*profiler_, settings_), error);
    // After the reset, Active is false and a second Finish returns true at once.
    profiler_.reset();
    timers_.reset();
    return written;
}

ProfileSession::ProfileSession() = default;
ProfileSession::~ProfileSession() { Uninstall(); }
