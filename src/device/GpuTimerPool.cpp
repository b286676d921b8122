/*
 * Implements the GPU timestamp pool and a timestamp source backed by GL timer queries. OpenScope
 * pushes a begin with no timestamp yet; NoteWork gives every such scope a shared timestamp when
 * work arrives, and CloseScope issues an end timestamp only if work happened since the last one.
 * EndFrame moves the current frame's query list, tagged with its serial, onto a pending queue.
 * Collect reads finished frames oldest first without waiting, hands their results to the callback
 * and recycles their queries; Drain waits on the source and empties the queue. Query names move
 * from free_ to current_ to pending_, then back to free_ or are destroyed.
 */
#include "device/GpuTimerPool.h"

#include <epoxy/gl.h>

// NoteGpuWork does nothing while this is null; the pool's destructor clears it if it still points
// at that pool.
GpuTimerPool* g_gpuTimers = nullptr;

namespace {

class GlTimestampSource final : public TimestampSource {
public:
    uint32_t Create() override {
        GLuint query = 0;
        glGenQueries(1, &query);
        return query;
    }
    void Destroy(uint32_t query) override {
        GLuint name = query;
        glDeleteQueries(1, &name);
    }
    void Issue(uint32_t query) override { glQueryCounter(query, GL_TIMESTAMP); }
    bool Available(uint32_t query) override {
        GLint available = 0;
        glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
        return available != 0;
    }
    uint64_t Result(uint32_t query) override {
        GLuint64 value = 0;
        glGetQueryObjectui64v(query, GL_QUERY_RESULT, &value);
        return value;
    }
    void Finish() override { glFinish(); }
};

}  // namespace

std::unique_ptr<TimestampSource> CreateGlTimestampSource() {
    GLint bits = 0;
    // A context reporting no counter bits for GL_TIMESTAMP yields null, and a pool built on null
    // makes Stamp return -1, so scopes are never measured.
    glGetQueryiv(GL_TIMESTAMP, GL_QUERY_COUNTER_BITS, &bits);
    if (bits <= 0) return nullptr;
    return std::make_unique<GlTimestampSource>();
}

GpuTimerPool::GpuTimerPool(std::unique_ptr<TimestampSource> source, uint32_t maxLatencyFrames)
    : source_(std::move(source)), maxLatency_(maxLatencyFrames) {}

GpuTimerPool::~GpuTimerPool() {
    if (g_gpuTimers == this) g_gpuTimers = nullptr;
    if (!source_) return;
    // Queries destroyed in Release are no longer in any of these lists, so each live query is
    // destroyed once.
    for (Frame& frame : pending_)
        for (uint32_t q : frame.queries) source_->Destroy(q);
    for (uint32_t q : current_.queries) source_->Destroy(q);
    for (uint32_t q : free_) source_->Destroy(q);
}

// Takes a pooled query before creating one and returns its index in the current frame's list,
// which is what a GpuInterval holds. Clearing workSinceStamp_ lets the next scope boundary reuse
// this timestamp while no work follows.
int32_t GpuTimerPool::Stamp() {
    if (!source_) return -1;
    uint32_t query;
    if (free_.empty()) {
        query = source_->Create();
        ++created_;
    } else {
        query = free_.back();
        free_.pop_back();
    }
    source_->Issue(query);
    current_.queries.push_back(query);
    workSinceStamp_ = false;
    return int32_t(current_.queries.size() - 1);
}

void GpuTimerPool::OpenScope() { scopeBegins_.push_back(-1); }

void GpuTimerPool::NoteWork() {
    if (stamped_ < scopeBegins_.size()) {
        // Every open scope still without a begin starts here, at one shared timestamp.
        const int32_t stamp = workSinceStamp_ || current_.queries.empty() ? Stamp() : int32_t(current_.queries.size() - 1);
        for (size_t i = stamped_; i < scopeBegins_.size(); ++i) scopeBegins_[i] = stamp;
        stamped_ = scopeBegins_.size();
    }
    workSinceStamp_ = true;
}

GpuInterval GpuTimerPool::CloseScope() {
    GpuInterval interval;
    if (scopeBegins_.empty()) return interval;
    interval.begin = scopeBegins_.back();
    scopeBegins_.pop_back();
    // Lowering stamped_ keeps it within the remaining scopes, so a scope opened later is seen as
    // still needing a begin.
    if (stamped_ > scopeBegins_.size()) stamped_ = scopeBegins_.size();
    // A scope that saw no work issues no end timestamp either.
    if (interval.begin < 0) return interval;
    interval.end = workSinceStamp_ ? Stamp() : int32_t(current_.queries.size() - 1);
    if (interval.end < 0) interval.begin = -1;
    return interval;
}

uint64_t GpuTimerPool::EndFrame() {
    // Scopes never span frames; any left open lose their timestamps with the frame.
    scopeBegins_.clear();
    stamped_ = 0;
    // Set so the next frame's first scope issues its own timestamp rather than an index into the
    // frame just closed.
    workSinceStamp_ = true;
    const uint64_t serial = current_.serial;
    Frame next;
    next.serial = serial + 1;
    pending_.push_back(std::move(current_));
    current_ = std::move(next);
    return serial;
}

void GpuTimerPool::Release(std::vector<uint32_t>& queries, bool reusable) {
    for (uint32_t q : queries) {
        if (reusable) {
            free_.push_back(q);
        } else {
            // A query whose result never came may still be in flight: never reissue it.
            source_->Destroy(q);
            // Keeps created_ equal to the query objects still alive, as QueryObjects reports.
            --created_;
        }
    }
    queries.clear();
}

// Stops at the first frame that is neither complete nor late, so frames reach the callback in
// serial order. results_ is a buffer reused across frames.
void GpuTimerPool::Collect(const FrameResults& onFrame) {
    while (!pending_.empty()) {
        Frame& frame = pending_.front();
        bool ready = true;
        // Timestamps complete in order, so the last one arriving means the frame is complete; the
        // others are still checked since a driver may not promise that.
        for (auto it = frame.queries.rbegin(); it != frame.queries.rend() && ready; ++it)
            ready = source_->Available(*it);
        if (ready) {
            results_.resize(frame.queries.size());
            for (size_t i = 0; i < frame.queries.size(); ++i) results_[i] = source_->Result(frame.queries[i]);
            ++framesRead_;
            onFrame(frame.serial, results_);
            Release(frame.queries, true);
            pending_.pop_front();
            continue;
        }
        // Example: with maxLatency_ 8, a pending frame 3 is dropped once the current serial
        // reaches 12.
        if (current_.serial - frame.serial > maxLatency_) {
            ++framesDropped_;
            Release(frame.queries, false);
            pending_.pop_front();
            continue;
        }
        break;
    }
}

void GpuTimerPool::Drain(const FrameResults& onFrame) {
    // A frame with no queries stays current and is not handed over.
    if (!current_.queries.empty()) EndFrame();
    if (source_) source_->Finish();
    // After the wait nothing may be dropped for lateness any more.
    const uint32_t latency = maxLatency_;
    // Lifted for this pass so frames still pending after the wait are not dropped for lateness;
    // restored afterwards for later Collect calls.
    maxLatency_ = UINT32_MAX;
    Collect(onFrame);
    maxLatency_ = latency;
    // Whatever a driver still withholds after a finish never comes.
    while (!pending_.empty()) {
        ++framesDropped_;
        Release(pending_.front().queries, false);
        pending_.pop_front();
    }
}
