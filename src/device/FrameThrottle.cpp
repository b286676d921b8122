/*
 * Caps CPU run-ahead by queueing one fence per frame and, at each frame's end, waiting on and
 * deleting the oldest fences until at most framesAhead remain. The GL source stores sync objects
 * as integer handles.
 */
#include "device/FrameThrottle.h"

#include <epoxy/gl.h>

namespace {

class GlFenceSource final : public FenceSource {
public:
    uint64_t Insert() override {
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The flush makes sure the fence command reaches the GPU, so a later wait can see it
        // signal.
        glFlush();
        return reinterpret_cast<uint64_t>(fence);
    }
    void Wait(uint64_t fence) override {
        GLsync sync = reinterpret_cast<GLsync>(fence);
        // Waits in one-second slices until the result is anything other than a timeout.
        while (glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
        }
    }
    void Delete(uint64_t fence) override { glDeleteSync(reinterpret_cast<GLsync>(fence)); }
};

}  // namespace

std::unique_ptr<FenceSource> CreateGlFenceSource() { return std::make_unique<GlFenceSource>(); }

FrameThrottle::FrameThrottle(std::unique_ptr<FenceSource> source, uint32_t framesAhead)
    : source_(std::move(source)), framesAhead_(framesAhead) {}

// Fences still queued are deleted without waiting on them.
FrameThrottle::~FrameThrottle() {
    for (uint64_t fence : fences_) source_->Delete(fence);
}

// With framesAhead 1, frame 1 leaves one fence and returns. Frame 2 pushes a second fence, then
// waits on frame 1's fence and deletes it.
void FrameThrottle::EndFrame() {
    fences_.push_back(source_->Insert());
    while (fences_.size() > framesAhead_) {
        source_->Wait(fences_.front());
        source_->Delete(fences_.front());
        fences_.pop_front();
    }
}
