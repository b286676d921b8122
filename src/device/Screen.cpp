/*
 * Keeps the process-wide Screen and a weak reference to the Adapter, so a new Screen finds and
 * shares a device that is still alive. A Screen builds its back buffer, staging and depth textures
 * through that Adapter and rebuilds them on Resize. ReadBackBuffer goes through the staging copy.
 * Present either paces headless frames with a FrameThrottle or blits the back buffer upside down
 * into the window and swaps.
 */
#include "device/Screen.h"
#include "device/FormatTable.h"

#include <epoxy/gl.h>

#include <cstring>

#include "base/Diagnostics.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/FrameThrottle.h"
#include "device/GpuResource.h"
#include "platform/GraphicsContext.h"

namespace {
std::unique_ptr<Screen> g_screen;
std::weak_ptr<Adapter> g_sharedAdapter;
}

Screen* CurrentScreen() { return g_screen.get(); }

void SetCurrentScreen(std::unique_ptr<Screen> screen) {
    // The new Screen is already built and holds the shared Adapter, so destroying the old one here
    // does not drop the device.
    if (g_screen) {
        LogText("Warning: screen already created\n");
        g_screen.reset();
    }
    g_screen = std::move(screen);
}

void DestroyCurrentScreen() { g_screen.reset(); }

Screen::Screen(GraphicsContext& context, const DisplaySettings& settings)
    : context_(context),
      flags_(settings.flags),
      width_(settings.width),
      height_(settings.height),
      colorFormat_(settings.colorFormat ? settings.colorFormat : FormatCode::RGBA8),
      depthFormat_(settings.depthFormat ? settings.depthFormat : FormatCode::D24S8) {
    // The weak pointer only locks while another Screen still owns the Adapter; otherwise a new one
    // is made and published for later Screens.
    adapter_ = g_sharedAdapter.lock();
    if (adapter_) {
        LogText("Warning: Adapter already created\n");
    } else {
        adapter_ = std::make_shared<Adapter>(context);
        g_sharedAdapter = adapter_;
    }
    if (width_ <= 0 || height_ <= 0) FatalError("Failed to create dx11 swapchain");
    CreateTargets();
}

Screen::~Screen() {
    // The targets are released while adapter_ still holds the Adapter they were created with, and
    // only then is the Adapter reference dropped.
    throttle_.reset();
    ReleaseTargets();
    adapter_.reset();
}

void Screen::CreateTargets() {
    const uint32_t w = static_cast<uint32_t>(width_), h = static_cast<uint32_t>(height_);
    ResourceDesc back = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kUsageDefault | ResourceDesc::kRenderTarget,
                                         colorFormat_, w, h);
    backBuffer_ = std::make_unique<GpuResource>(adapter_.get(), back);
    ResourceDesc staging = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kUsageStaging, colorFormat_, w, h);
    staging_ = std::make_unique<GpuResource>(adapter_.get(), staging);
    // The depth texture is also a shader resource, so later passes can sample it.
    if (depthFormat_ != 0) {
        ResourceDesc depth = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kUsageDefault |
                                                  ResourceDesc::kShaderResource | ResourceDesc::kDepthStencil,
                                              depthFormat_, w, h);
        depth_ = std::make_unique<GpuResource>(adapter_.get(), depth);
    }
}

void Screen::ReleaseTargets() {
    depth_.reset();
    staging_.reset();
    backBuffer_.reset();
}

void Screen::Resize(int width, int height) {
    // Non-positive sizes are ignored and the old targets stay.
    if (width <= 0 || height <= 0) return;
    // The old targets go before the Adapter rebuilds its screen-relative resources, and new ones
    // are made at the new size afterwards.
    ReleaseTargets();
    width_ = width;
    height_ = height;
    adapter_->ResizeScreenRelative(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    CreateTargets();
}

std::vector<uint8_t> Screen::ReadBackBuffer() {
    staging_->CopyFrom(*backBuffer_);
    MappedSubresource mapped = staging_->Map(MapMode::Read);
    // The size uses the mapped row pitch, so any row padding is kept: a pitch of 512 with height
    // 50 gives 25600 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(mapped.rowPitch) * static_cast<size_t>(height_));
    std::memcpy(pixels.data(), mapped.data, pixels.size());
    staging_->Unmap();
    return pixels;
}

void Screen::Present(int syncInterval) {
    if (context_.Headless()) {
        // The throttle is created on the first headless Present and reused after that.
        if (!throttle_) throttle_ = std::make_unique<FrameThrottle>(CreateGlFenceSource());
        throttle_->EndFrame();
        return;
    }
    // swapInterval_ starts at -1, so the first windowed Present sets the interval; after that it
    // is set only on change.
    if (syncInterval != swapInterval_) {
        context_.SetSwapInterval(syncInterval);
        swapInterval_ = syncInterval;
    }
    DrawContext& draw = adapter_->GetDrawContext();
    // Blits obey the scissor test; the picture is copied whole.
    draw.Shadow().PrepareForClear(false, false);
    int windowWidth = 0, windowHeight = 0;
    context_.DrawableSize(windowWidth, windowHeight);
    // Back-buffer row 0 is the top of the picture; the window's row 0 is its bottom.
    // The swap chain shows the back buffer's bytes as they are, even on an sRGB-capable window.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // Destination rows run from windowHeight down to 0, which flips the picture. The blit also
    // scales the back buffer to the drawable size with linear filtering when the sizes differ.
    glBlitNamedFramebuffer(draw.FramebufferForTexture(*backBuffer_), 0, 0, 0, width_, height_, 0, windowHeight,
                           windowWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // sRGB conversion is switched back on once the blit is done.
    glEnable(GL_FRAMEBUFFER_SRGB);
    context_.SwapBuffers();
}
