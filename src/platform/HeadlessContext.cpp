/*
 * Creates an OpenGL 4.5 core context on the EGL surfaceless platform, with no window and no
 * surface. It wraps that context in a GraphicsContext whose window operations do nothing or report
 * failure. CreateHeadlessContext goes through display, initialisation, API binding, config choice,
 * context creation and making current, in that order. Whenever a step fails, it releases what was
 * already built and leaves the reason in `error`. The returned HeadlessContext owns the display
 * and the context and releases both in its destructor.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "platform/DebugOutput.h"
#include "platform/GraphicsContext.h"

namespace {

// Owns one EGL display and one context that is bound without any surface, so there is no default
// framebuffer to draw into.
class HeadlessContext final : public GraphicsContext {
public:
    HeadlessContext(EGLDisplay display, EGLContext context, bool debug)
        : display_(display), context_(context), debug_(debug) {}
    // Unbinding first lets eglDestroyContext free the context at once instead of waiting until it
    // stops being current; eglTerminate then releases the display.
    ~HeadlessContext() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }
    bool Headless() const override { return true; }
    // Binding with EGL_NO_SURFACE for both draw and read is what the surfaceless platform permits.
    // The result is false if the context cannot be bound on the calling thread.
    bool MakeCurrent() override { return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE; }
    void SwapBuffers() override {}
    void SetSwapInterval(int) override {}
    bool SetWindowMode(int, int, bool) override { return false; }
    bool PollEvent(WindowEvent&) override { return false; }
    void DrawableSize(int& width, int& height) const override { width = height = 0; }
    void* GetProcAddress(const char* name) const override {
        return reinterpret_cast<void*>(eglGetProcAddress(name));
    }
    bool DebugContext() const override { return debug_; }

private:
    EGLDisplay display_;
    EGLContext context_;
    bool debug_;
};

// eglGetError reports the latest EGL failure on the calling thread, so this must run straight
// after the failing call. snprintf cuts an overlong step name to fit the 96-byte buffer.
std::string EglErrorText(const char* what) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04x)", what, eglGetError());
    return buffer;
}

}  // namespace

std::unique_ptr<GraphicsContext> CreateHeadlessContext(std::string& error) {
    // eglGetPlatformDisplayEXT is an extension entry point, so it is looked up at run time. When
    // it is absent, creation fails with a message instead of a link error.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "eglGetPlatformDisplayEXT is not available";
        return nullptr;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        error = EglErrorText("eglGetPlatformDisplayEXT(surfaceless)");
        return nullptr;
    }
    // The reported EGL version is not used further.
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = EglErrorText("eglInitialize");
        return nullptr;
    }
    // EGL starts each thread with OpenGL ES as the bound API. Binding desktop OpenGL here is what
    // makes eglCreateContext below produce a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = EglErrorText("eglBindAPI(OpenGL)");
        eglTerminate(display);
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // The first attempt asks for a pbuffer-capable config. Either a failed call or zero matches
    // falls back to the looser list below.
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
        // Surfaceless contexts need no surface type; any OpenGL-capable config will do.
        const EGLint anyOpenGL[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        if (!eglChooseConfig(display, anyOpenGL, &config, 1, &count) || count == 0) {
            error = EglErrorText("eglChooseConfig");
            eglTerminate(display);
            return nullptr;
        }
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                        4,
                                        EGL_CONTEXT_MINOR_VERSION,
                                        5,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_CONTEXT_OPENGL_DEBUG,
                                        kDebugGraphicsContext ? EGL_TRUE : EGL_FALSE,
                                        EGL_NONE};
    // EGL_NO_CONTEXT means no objects are shared. The debug attribute follows
    // kDebugGraphicsContext, and the same flag is stored so DebugContext reports what was
    // requested.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        error = EglErrorText("eglCreateContext(OpenGL 4.5 core)");
        eglTerminate(display);
        return nullptr;
    }
    // The context is made current before it is returned. On failure the context is destroyed
    // before the display is terminated.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error = EglErrorText("eglMakeCurrent(surfaceless)");
        eglDestroyContext(display, context);
        eglTerminate(display);
        return nullptr;
    }
    // From here on, the HeadlessContext owns the display and the context.
    return std::make_unique<HeadlessContext>(display, context, kDebugGraphicsContext);
}

std::unique_ptr<GraphicsContext> CreateGraphicsContext(const WindowDescription& window, std::string& error) {
    // With no display, the window description is ignored and any failure reason comes from the
    // headless path.
    if (!DisplayAvailable()) return CreateHeadlessContext(error);
    return CreateWindowContext(window, error);
}
