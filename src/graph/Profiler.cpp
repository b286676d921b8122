/*
 * Times operator evaluations and named passes on the CPU, collects GPU intervals to resolve later,
 * and summarises frame times. Each table (operators, passes) has its own stack of open scopes.
 * Enter pushes a scope and raises the entry's depth. Leave pops it, adds self time (inclusive
 * minus children) and adds inclusive time only when the entry's outermost scope closes. With a
 * timer pool each scope also gets a GpuRecord. EndFrame queues the frame's records under the
 * pool's serial, and TakeGpuFrame turns them into GPU self and inclusive time the same way once
 * the timestamps arrive.
 */
#include "graph/Profiler.h"

#include <algorithm>
#include <cmath>

#include "graph/Operator.h"
#include "graph/Property.h"

Profiler* g_profiler = nullptr;

// Takes values by copy so that sorting leaves the caller's vector alone.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double clamped = std::clamp(std::isnan(p) ? 50.0 : p, 0.0, 100.0);
    // The rank is p of the way from index 0 to size-1. For 4 values and p = 50 the rank is 1.5,
    // giving values[1] + 0.5 x (values[2] - values[1]).
    const double rank = clamped / 100.0 * double(values.size() - 1);
    const size_t low = size_t(rank);
    // At p = 100, or with a single value, the rank lands on the last index, which has no upper
    // neighbour to interpolate with.
    if (low + 1 >= values.size()) return values.back();
    return values[low] + (rank - double(low)) * (values[low + 1] - values[low]);
}

FrameTimeSummary SummariseFrameTimes(const std::vector<double>& frameMs) {
    FrameTimeSummary s;
    s.count = frameMs.size();
    if (frameMs.empty()) return s;
    for (double ms : frameMs) s.totalMs += ms;
    s.meanMs = s.totalMs / double(frameMs.size());
    s.medianMs = Percentile(frameMs, 50.0);
    s.p95Ms = Percentile(frameMs, 95.0);
    s.p99Ms = Percentile(frameMs, 99.0);
    s.worstMs = *std::max_element(frameMs.begin(), frameMs.end());
    return s;
}

void Property::EvaluateProfiled(float time, RenderContext& ctx) {
    Profiler* profiler = g_profiler;
    // A property with no owning operator has no type to charge, so it is evaluated untimed.
    if (!owner) {
        function->Evaluate(time, sources, ctx);
        return;
    }
    profiler->EnterOperator(*owner);
    function->Evaluate(time, sources, ctx);
    // The evaluation may have ended profiling (it never does in the player; tests might).
    if (g_profiler == profiler) profiler->LeaveOperator();
}

uint32_t Profiler::Table::Find(const std::string& name) {
    auto it = index.find(name);
    if (it != index.end()) return it->second;
    // A new name takes the next index in totals, so indices handed out earlier stay valid as the
    // table grows.
    const uint32_t entry = uint32_t(totals.size());
    totals.emplace_back().entry.name = name;
    index.emplace(name, entry);
    return entry;
}

Profiler::Profiler(GpuTimerPool* gpu) : gpu_(gpu) {}

Profiler::~Profiler() {
    if (g_profiler == this) g_profiler = nullptr;
}

void Profiler::Enter(Table& table, std::vector<Open>& stack, uint32_t entry, bool pass) {
    Totals& totals = table.totals[entry];
    ++totals.entry.count;
    int32_t record = -1;
    if (gpu_) {
        gpu_->OpenScope();
        record = int32_t(records_.size());
        GpuRecord& r = records_.emplace_back();
        r.pass = pass;
        // Marks whether this is the entry's outermost open scope, so GPU inclusive time, like CPU
        // inclusive time, counts a type nested in itself only once.
        r.outermost = totals.depth == 0;
        r.entry = entry;
        // Links to the enclosing scope of the same stack; TakeGpuFrame subtracts children from
        // their parent through this link.
        r.parent = stack.empty() ? -1 : stack.back().record;
    }
    ++totals.depth;
    stack.push_back(Open{entry, Clock::now(), Clock::duration{}, record});
}

void Profiler::Leave(Table& table, std::vector<Open>& stack) {
    // The clock is read before the pop and the GPU close, so that bookkeeping is not charged to
    // the scope.
    const Clock::time_point now = Clock::now();
    if (stack.empty()) return;
    const Open open = stack.back();
    stack.pop_back();
    if (gpu_ && open.record >= 0) records_[size_t(open.record)].interval = gpu_->CloseScope();
    Totals& totals = table.totals[open.entry];
    const Clock::duration inclusive = now - open.start;
    // Example: a 10 ms scope with children of 3 ms and 4 ms adds 3 ms of self time. The result is
    // floored at zero.
    totals.cpuSelf += std::max(Clock::duration{}, inclusive - open.children);
    // Inclusive time is added only as the outermost scope of the entry closes, so time spent in
    // recursive scopes is not counted twice.
    if (--totals.depth == 0) totals.cpuInclusive += inclusive;
    if (!stack.empty()) stack.back().children += inclusive;
}

void Profiler::EnterOperator(const Operator& op) {
    auto it = byOperator_.find(&op);
    uint32_t entry;
    // The cached entry is used only while its name still equals the operator's type name.
    // Otherwise the name is looked up again and the cache entry overwritten.
    if (it != byOperator_.end() && operators_.totals[it->second].entry.name == op.typeName) {
        entry = it->second;
    } else {
        entry = operators_.Find(op.typeName);
        byOperator_[&op] = entry;
    }
    Enter(operators_, operatorStack_, entry, false);
}

void Profiler::LeaveOperator() { Leave(operators_, operatorStack_); }

void Profiler::EnterPass(const char* name) { Enter(passes_, passStack_, passes_.Find(name), true); }

void Profiler::LeavePass() { Leave(passes_, passStack_); }

void Profiler::TakeGpuFrame(uint64_t frame, const std::vector<uint64_t>& ns) {
    while (!waiting_.empty() && waiting_.front().first < frame) waiting_.pop_front();  // dropped frames
    // If the oldest waiting frame is newer than the delivered one, these timestamps have no
    // records and are ignored.
    if (waiting_.empty() || waiting_.front().first != frame) return;
    const std::vector<GpuRecord>& records = waiting_.front().second;
    // Records are listed in the order their scopes opened, so a parent comes before its children.
    inclusiveScratch_.assign(records.size(), 0);
    std::vector<uint64_t> childSum(records.size(), 0);
    for (size_t i = 0; i < records.size(); ++i) {
        const GpuRecord& r = records[i];
        // A record that was not measured, or whose indices fall outside the delivered timestamps,
        // counts as 0 ns.
        if (!r.interval.Measured() || size_t(r.interval.end) >= ns.size() || size_t(r.interval.begin) >= ns.size())
            continue;
        const uint64_t b = ns[size_t(r.interval.begin)], e = ns[size_t(r.interval.end)];
        inclusiveScratch_[i] = e > b ? e - b : 0;
    }
    // A parent always comes earlier in the list, so one pass sums each record's inclusive time
    // into its parent.
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].parent >= 0) childSum[size_t(records[i].parent)] += inclusiveScratch_[i];
    for (size_t i = 0; i < records.size(); ++i) {
        const GpuRecord& r = records[i];
        Totals& totals = (r.pass ? passes_ : operators_).totals[r.entry];
        const uint64_t inclusive = inclusiveScratch_[i];
        // GPU self time is inclusive time minus the children's inclusive time, floored at 0.
        totals.gpuSelfNs += inclusive > childSum[i] ? inclusive - childSum[i] : 0;
        if (r.outermost) totals.gpuInclusiveNs += inclusive;
    }
    waiting_.pop_front();
}

void Profiler::EndFrame(double wallMs) {
    frameMs_.push_back(wallMs);
    if (!gpu_) return;
    const uint64_t serial = gpu_->EndFrame();
    // The frame's records move into the queue under the pool's serial. clear() then makes records_
    // an empty vector for the next frame.
    waiting_.emplace_back(serial, std::move(records_));
    records_.clear();
    // Collect may hand over any number of finished frames; TakeGpuFrame matches each one to its
    // queued records by serial.
    gpu_->Collect([this](uint64_t frame, const std::vector<uint64_t>& ns) { TakeGpuFrame(frame, ns); });
}

void Profiler::Finish() {
    if (!gpu_) return;
    gpu_->Drain([this](uint64_t frame, const std::vector<uint64_t>& ns) { TakeGpuFrame(frame, ns); });
    // Records whose timestamps Drain did not deliver are discarded.
    waiting_.clear();
}

std::vector<ProfileEntry> Profiler::Sorted(const Table& table) {
    std::vector<ProfileEntry> entries;
    entries.reserve(table.totals.size());
    for (const Totals& t : table.totals) {
        ProfileEntry e = t.entry;
        e.cpuSelfMs = std::chrono::duration<double, std::milli>(t.cpuSelf).count();
        e.cpuInclusiveMs = std::chrono::duration<double, std::milli>(t.cpuInclusive).count();
        e.gpuSelfMs = double(t.gpuSelfNs) * 1e-6;
        e.gpuInclusiveMs = double(t.gpuInclusiveNs) * 1e-6;
        entries.push_back(std::move(e));
    }
    // Equal self times are ordered by name, so the report order does not depend on the order in
    // which entries were first seen.
    std::stable_sort(entries.begin(), entries.end(), [](const ProfileEntry& a, const ProfileEntry& b) {
        if (a.cpuSelfMs != b.cpuSelfMs) return a.cpuSelfMs > b.cpuSelfMs;
        return a.name < b.name;
    });
    return entries;
}

std::vector<ProfileEntry> Profiler::Operators() const { return Sorted(operators_); }
std::vector<ProfileEntry> Profiler::Passes() const { return Sorted(passes_); }
