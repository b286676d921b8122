#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "device/DisplaySettings.h"

class Adapter;
class FrameThrottle;
class GpuResource;
class GraphicsContext;

// The swap chain's owner. Its back buffer is an offscreen texture presented by a vertically
// flipped blit (Direct3D row order on top of GL's bottom-up window framebuffer); a staging copy of
// it serves read-back, and a depth target of the same size goes with it.
class Screen {
public:
    // Creates the Adapter first when none exists yet, else reports and shares the existing one.
    Screen(GraphicsContext& context, const DisplaySettings& settings);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t Flags() const { return flags_; }
    uint32_t ColorFormat() const { return colorFormat_; }
    uint32_t DepthFormat() const { return depthFormat_; }
    Adapter& GetAdapter() { return *adapter_; }
    GpuResource* BackBuffer() { return backBuffer_.get(); }
    GpuResource* Staging() { return staging_.get(); }
    GpuResource* Depth() { return depth_.get(); }

    // Rebuilds the three targets and every screen-relative resource at the new size. The window's
    // size handler filters out minimising and unchanged sizes before calling this.
    void Resize(int width, int height);
    // Shows the back buffer with the swap interval. Headless there is nothing to show: the frame is
    // sent to the GPU and the CPU goes on once the frame before it has been drawn.
    void Present(int syncInterval);

    // Copies the back buffer to the staging texture and returns its pixels, row 0 at the top.
    std::vector<uint8_t> ReadBackBuffer();

private:
    void CreateTargets();
    void ReleaseTargets();

    GraphicsContext& context_;
    // Shared by every Screen alive, so replacing the Screen keeps the device; the last one to go
    // takes the Adapter with it.
    std::shared_ptr<Adapter> adapter_;
    uint32_t flags_ = 0;
    int width_ = 0;
    int height_ = 0;
    uint32_t colorFormat_ = 0;
    uint32_t depthFormat_ = 0;
    int swapInterval_ = -1;
    std::unique_ptr<GpuResource> backBuffer_;
    std::unique_ptr<GpuResource> staging_;
    std::unique_ptr<GpuResource> depth_;
    std::unique_ptr<FrameThrottle> throttle_;  // headless only
};

// Process-wide Screen (null before start-up and after shutdown).
Screen* CurrentScreen();
// Installs a new Screen; an existing one is reported and destroyed.
void SetCurrentScreen(std::unique_ptr<Screen> screen);
void DestroyCurrentScreen();
