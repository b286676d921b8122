#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Where GPU timestamps come from: timestamp queries on the device, or a scripted source in tests.
class TimestampSource {
public:
    virtual ~TimestampSource() = default;
    virtual uint32_t Create() = 0;
    virtual void Destroy(uint32_t query) = 0;
    // Records the GPU's time once the work submitted before it has run.
    virtual void Issue(uint32_t query) = 0;
    // Never waits.
    virtual bool Available(uint32_t query) = 0;
    // Nanoseconds; only asked once Available said yes.
    virtual uint64_t Result(uint32_t query) = 0;
    // Waits until everything issued has run (end of a run only).
    virtual void Finish() {}
};

// Timestamp queries of the current GL context; null when the context has no timer queries.
std::unique_ptr<TimestampSource> CreateGlTimestampSource();

// Indices into one frame's timestamps; -1 when the scope did no GPU work.
struct GpuInterval {
    int32_t begin = -1;
    int32_t end = -1;
    bool Measured() const { return begin >= 0 && end >= 0; }
};

// Timestamps around nested scopes, issued lazily and read back frames later without stalling.
// A scope gets its first timestamp only when GPU work is submitted inside it (NoteWork), so the
// many scopes that only compute on the CPU cost no query; neighbouring scopes share timestamps
// when no work lies between them. Query objects are pooled and reused once read.
class GpuTimerPool {
public:
    using FrameResults = std::function<void(uint64_t frame, const std::vector<uint64_t>& nanoseconds)>;

    // Frames whose results are still missing after maxLatencyFrames further frames are dropped.
    explicit GpuTimerPool(std::unique_ptr<TimestampSource> source, uint32_t maxLatencyFrames = 8);
    ~GpuTimerPool();
    GpuTimerPool(const GpuTimerPool&) = delete;
    GpuTimerPool& operator=(const GpuTimerPool&) = delete;

    void OpenScope();
    GpuInterval CloseScope();
    // Called before every draw, dispatch, clear and copy.
    void NoteWork();

    // Closes the current frame (its serial, counting from 0) and starts the next.
    uint64_t EndFrame();
    // Hands over every frame whose timestamps have all arrived, oldest first, and drops frames
    // that waited too long. Never waits for the GPU.
    void Collect(const FrameResults& onFrame);
    // End of a run: waits for the GPU, then hands over everything still pending.
    void Drain(const FrameResults& onFrame);

    uint64_t FramesDropped() const { return framesDropped_; }
    uint64_t FramesRead() const { return framesRead_; }
    size_t QueryObjects() const { return created_; }
    size_t PendingFrames() const { return pending_.size(); }

private:
    struct Frame {
        uint64_t serial = 0;
        std::vector<uint32_t> queries;
    };
    int32_t Stamp();
    void Release(std::vector<uint32_t>& queries, bool reusable);

    std::unique_ptr<TimestampSource> source_;
    uint32_t maxLatency_;
    std::vector<int32_t> scopeBegins_;
    size_t stamped_ = 0;  // scopes [0, stamped_) have their begin timestamp
    bool workSinceStamp_ = true;
    Frame current_;
    std::deque<Frame> pending_;
    std::vector<uint32_t> free_;
    std::vector<uint64_t> results_;
    size_t created_ = 0;
    uint64_t framesDropped_ = 0;
    uint64_t framesRead_ = 0;
};

// Set while GPU work is being timed; the draw context reports its work here.
extern GpuTimerPool* g_gpuTimers;

inline void NoteGpuWork() {
    if (g_gpuTimers) [[unlikely]]
        g_gpuTimers->NoteWork();
}
