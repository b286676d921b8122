#pragma once
#include <cstdint>
#include <deque>
#include <memory>

// Where frame fences come from: GL sync objects on the device, or a scripted source in tests.
class FenceSource {
public:
    virtual ~FenceSource() = default;
    // Marks the end of the work submitted so far and sends it on its way.
    virtual uint64_t Insert() = 0;
    // Returns once the work before the fence has run.
    virtual void Wait(uint64_t fence) = 0;
    virtual void Delete(uint64_t fence) = 0;
};

// GL sync objects of the current context.
std::unique_ptr<FenceSource> CreateGlFenceSource();

// Bounds how far the CPU runs ahead of the GPU where no swap chain does it (headless). Ending a
// frame waits for the frame framesAhead before it, never for the one just submitted, so the CPU
// records the next frame while the GPU still draws this one; waiting for everything instead would
// leave one of them idle at every frame boundary.
class FrameThrottle {
public:
    explicit FrameThrottle(std::unique_ptr<FenceSource> source, uint32_t framesAhead = 1);
    ~FrameThrottle();
    FrameThrottle(const FrameThrottle&) = delete;
    FrameThrottle& operator=(const FrameThrottle&) = delete;

    void EndFrame();
    size_t FramesInFlight() const { return fences_.size(); }

private:
    std::unique_ptr<FenceSource> source_;
    uint32_t framesAhead_;
    std::deque<uint64_t> fences_;
};
