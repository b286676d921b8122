#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/GpuTimerPool.h"

class Operator;

// Totals of one operator type or one pass over the profiled frames. Self time leaves out nested
// scopes of the same table (an operator's inputs, a pass's inner passes); inclusive time counts
// them, and counts a type evaluated inside itself only at its outermost level.
struct ProfileEntry {
    std::string name;
    uint64_t count = 0;
    double cpuSelfMs = 0.0;
    double cpuInclusiveMs = 0.0;
    double gpuSelfMs = 0.0;
    double gpuInclusiveMs = 0.0;
};

struct FrameTimeSummary {
    uint64_t count = 0;
    double totalMs = 0.0;
    double meanMs = 0.0;
    double medianMs = 0.0;
    double p95Ms = 0.0;
    double p99Ms = 0.0;
    double worstMs = 0.0;
};

// The p-th percentile (0-100) of values, interpolated linearly between the nearest ranks (the
// median of an even count is the mean of the middle two). 0 for no values.
double Percentile(std::vector<double> values, double p);
FrameTimeSummary SummariseFrameTimes(const std::vector<double>& frameMs);

// Measures operator evaluations and named passes on the CPU and, through a timer pool, on the GPU.
// Only active while installed as g_profiler; evaluation then reports every operator output it
// runs. Scopes must nest, which RAII and the pull order guarantee.
class Profiler {
public:
    using Clock = std::chrono::steady_clock;

    // gpu may be null: GPU columns stay 0.
    explicit Profiler(GpuTimerPool* gpu = nullptr);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    void EnterOperator(const Operator& op);
    void LeaveOperator();
    void EnterPass(const char* name);
    void LeavePass();

    // Ends a played frame of the given wall time and takes in the GPU results that have arrived.
    void EndFrame(double wallMs);
    // Waits for the outstanding GPU results (end of the run).
    void Finish();

    // Sorted by CPU self time, largest first.
    std::vector<ProfileEntry> Operators() const;
    std::vector<ProfileEntry> Passes() const;
    FrameTimeSummary Frames() const { return SummariseFrameTimes(frameMs_); }
    const std::vector<double>& FrameTimes() const { return frameMs_; }
    bool GpuTimed() const { return gpu_ && gpuAvailable_; }
    uint64_t GpuFramesRead() const { return gpu_ ? gpu_->FramesRead() : 0; }
    uint64_t GpuFramesDropped() const { return gpu_ ? gpu_->FramesDropped() : 0; }

    void SetGpuAvailable(bool available) { gpuAvailable_ = available; }

private:
    struct Totals {
        ProfileEntry entry;
        uint32_t depth = 0;  // open scopes of this entry
        Clock::duration cpuSelf{}, cpuInclusive{};
        uint64_t gpuSelfNs = 0, gpuInclusiveNs = 0;
    };
    struct Table {
        std::vector<Totals> totals;
        std::unordered_map<std::string, uint32_t> index;
        uint32_t Find(const std::string& name);
    };
    struct Open {
        uint32_t entry;
        Clock::time_point start;
        Clock::duration children{};
        int32_t record;  // this frame's GPU record
    };
    // A closed scope's GPU interval, resolved when the frame's timestamps arrive.
    struct GpuRecord {
        bool pass;
        bool outermost;
        uint32_t entry;
        int32_t parent;  // enclosing record of the same table, -1 at the top
        GpuInterval interval;
    };
    void Enter(Table& table, std::vector<Open>& stack, uint32_t entry, bool pass);
    void Leave(Table& table, std::vector<Open>& stack);
    void TakeGpuFrame(uint64_t frame, const std::vector<uint64_t>& ns);
    static std::vector<ProfileEntry> Sorted(const Table& table);

    GpuTimerPool* gpu_;
    bool gpuAvailable_ = true;
    Table operators_, passes_;
    std::vector<Open> operatorStack_, passStack_;
    // Operator -> entry, checked against the type name so a reused address cannot misfile.
    std::unordered_map<const Operator*, uint32_t> byOperator_;
    std::vector<GpuRecord> records_;
    std::deque<std::pair<uint64_t, std::vector<GpuRecord>>> waiting_;
    uint64_t frameSerial_ = 0;
    std::vector<double> frameMs_;
    std::vector<uint64_t> inclusiveScratch_;
};

// Null unless profiling: then every operator evaluation and pass reports to it.
extern Profiler* g_profiler;

// A named pass (G-buffer, shadows, a light kind, a post pass, a simulation step) for the profile.
class ProfilePass {
public:
    explicit ProfilePass(const char* name) {
        if (g_profiler) [[unlikely]] {
            profiler_ = g_profiler;
            profiler_->EnterPass(name);
        }
    }
    ~ProfilePass() {
        if (profiler_) [[unlikely]]
            profiler_->LeavePass();
    }
    ProfilePass(const ProfilePass&) = delete;
    ProfilePass& operator=(const ProfilePass&) = delete;

private:
    Profiler* profiler_ = nullptr;
};
