#include "device/Screen.h"

#include <epoxy/gl.h>

#include "app/Diagnostics.h"
#include "device/Adapter.h"
#include "platform/GraphicsContext.h"

namespace {
std::unique_ptr<Screen> g_screen;
}

Screen* CurrentScreen() { return g_screen.get(); }

void SetCurrentScreen(std::unique_ptr<Screen> screen) {
    if (g_screen) {
        LogText("Warning: screen already created\n");
        // The new Screen shares the Adapter, so the old one must not take it down.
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
      colorFormat_(settings.colorFormat ? settings.colorFormat : 0x10204),
      depthFormat_(settings.depthFormat ? settings.depthFormat : 0x10506) {
    if (CurrentAdapter()) {
        LogText("Warning: Adapter already created\n");
        adapter_ = CurrentAdapter();
    } else {
        ownedAdapter_ = std::make_unique<Adapter>(context);
        adapter_ = ownedAdapter_.get();
    }
    CreateTargets();
}

Screen::~Screen() {
    ReleaseTargets();
    ownedAdapter_.reset();
}

void Screen::CreateTargets() {
    glCreateTextures(GL_TEXTURE_2D, 1, &backBufferTexture_);
    glTextureStorage2D(backBufferTexture_, 1, GL_RGBA8, width_, height_);
    glCreateFramebuffers(1, &backBufferFramebuffer_);
    glNamedFramebufferTexture(backBufferFramebuffer_, GL_COLOR_ATTACHMENT0, backBufferTexture_, 0);
    if (glCheckNamedFramebufferStatus(backBufferFramebuffer_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        FatalError("Failed to create dx11 swapchain");
    }
}

void Screen::ReleaseTargets() {
    glDeleteFramebuffers(1, &backBufferFramebuffer_);
    glDeleteTextures(1, &backBufferTexture_);
    backBufferFramebuffer_ = backBufferTexture_ = 0;
}

void Screen::Resize(int width, int height) {
    ReleaseTargets();
    width_ = width;
    height_ = height;
    CreateTargets();
}

void Screen::ClearBackBuffer(float r, float g, float b, float a) {
    const float color[4] = {r, g, b, a};
    glClearNamedFramebufferfv(backBufferFramebuffer_, GL_COLOR, 0, color);
}

std::vector<uint8_t> Screen::ReadBackBuffer() {
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    glGetTextureImage(backBufferTexture_, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                      pixels.data());
    return pixels;
}

void Screen::Present(int syncInterval) {
    if (context_.Headless()) {
        glFinish();
        return;
    }
    if (syncInterval != swapInterval_) {
        context_.SetSwapInterval(syncInterval);
        swapInterval_ = syncInterval;
    }
    int windowWidth = 0, windowHeight = 0;
    context_.DrawableSize(windowWidth, windowHeight);
    // Back-buffer row 0 is the top of the picture; the window's row 0 is its bottom.
    glBlitNamedFramebuffer(backBufferFramebuffer_, 0, 0, 0, width_, height_, 0, windowHeight, windowWidth, 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    context_.SwapBuffers();
}
