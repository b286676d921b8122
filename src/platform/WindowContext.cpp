/*
 * Opens the on-screen window as an OpenGL 4.5 core context through SDL and wraps it as a
 * GraphicsContext. CreateWindowContext starts the SDL video subsystem, sets the context
 * attributes, creates the window and then the context, and hands both to WindowContext.
 * WindowContext owns them and releases them in reverse order, passing swaps, mode changes and
 * event polling to SDL for its window.
 */
#include <SDL.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "base/Diagnostics.h"
#include "platform/GraphicsContext.h"
#include "platform/SdlEvents.h"

namespace {

// The icon is decorative: any failure to read it leaves the window without one.
void SetWindowIcon(SDL_Window* window, const char* path) {
    // A null path means no icon.
    if (!path) return;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        LogLine("Window icon %s not loaded: %s", path, image.message);
        return;
    }
    // Set after begin_read, so finish_read converts whatever the file holds to 8-bit RGBA.
    image.format = PNG_FORMAT_RGBA;
    // Empty images and images over 1024 pixels on a side are skipped.
    if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
        png_image_free(&image);
        return;
    }
    // With RGBA this is width * height * 4, for example 16384 bytes for 64x64; the row stride of 0
    // below means packed rows.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        LogLine("Window icon %s not loaded: %s", path, image.message);
        return;
    }
    // The surface uses the vector's memory with a pitch of width * 4, and it is freed before the
    // vector goes out of scope.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), image.width, image.height, 32,
                                                              image.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

class WindowContext final : public GraphicsContext {
public:
    WindowContext(SDL_Window* window, SDL_GLContext context, bool debug)
        : window_(window), context_(context), debug_(debug) {}
    // Releases in reverse order of creation: the context is made not current before deletion, and
    // the subsystem quit balances the init in CreateWindowContext.
    ~WindowContext() override {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    bool Headless() const override { return false; }
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void SwapBuffers() override { SDL_GL_SwapWindow(window_); }
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    // Full screen uses SDL_WINDOW_FULLSCREEN, a real mode change; the size applies only when
    // windowed. A failed toggle is logged and still returns true.
    bool SetWindowMode(int width, int height, bool fullscreen) override {
        if (SDL_SetWindowFullscreen(window_, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0)
            LogLine("Full screen %s: %s", fullscreen ? "on" : "off", SDL_GetError());
        if (!fullscreen) SDL_SetWindowSize(window_, width, height);
        return true;
    }
    // Measures in pixels, which can differ from the window size on high-density displays.
    void DrawableSize(int& width, int& height) const override { SDL_GL_GetDrawableSize(window_, &width, &height); }
    void* GetProcAddress(const char* name) const override { return SDL_GL_GetProcAddress(name); }
    bool DebugContext() const override { return debug_; }

    bool PollEvent(WindowEvent& out) override { return PollSdlEvent(out, window_); }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
    bool debug_;
};

}  // namespace

std::unique_ptr<GraphicsContext> CreateWindowContext(const WindowDescription& description, std::string& error) {
    // Every failure path below, and the destructor, ends with the matching SDL_QuitSubSystem.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("SDL video: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The debug flag is requested only when kDebugGraphicsContext is set, and the same value is
    // reported by DebugContext.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, kDebugGraphicsContext ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The scene renders into offscreen targets; the window only receives the finished picture.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    // A full-screen request is applied at creation instead of through SetWindowMode.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
    if (description.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    SDL_Window* window = SDL_CreateWindow(description.title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          description.width, description.height, flags);
    if (!window) {
        error = std::string("SDL_CreateWindow: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Each failure undoes only the steps already taken: window first, then the subsystem.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("SDL_GL_CreateContext(OpenGL 4.5 core): ") + SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Made current before returning, so the caller's first GL calls go to this context.
    SDL_GL_MakeCurrent(window, context);
    SetWindowIcon(window, description.iconPath);
    // The pointer is never shown over the picture, windowed or full screen.
    SDL_ShowCursor(SDL_DISABLE);
    return std::make_unique<WindowContext>(window, context, kDebugGraphicsContext);
}
