#pragma once
#include <memory>
#include <string>

// The keys the player acts on; anything else is not reported.
enum class WindowKey { Space, Left, Right, Home, Period, BracketLeft, BracketRight, L, O };

// One thing that happened to the window since the last poll.
struct WindowEvent {
    enum class Type { Quit, Escape, Resized, Key };
    Type type = Type::Quit;
    int width = 0;   // client size in pixels, for Resized
    int height = 0;
    bool minimized = false;
    WindowKey key = WindowKey::Space;  // for Key
    bool shift = false;
};

struct WindowDescription {
    const char* title = "quolm";
    int width = 1920;
    int height = 1080;
    bool fullscreen = false;
    const char* iconPath = nullptr;  // optional image file for the window icon
};

// An OpenGL 4.5 core context, either behind a window or on a surfaceless headless display.
// Only context plumbing lives here; every GL call belongs to the device layer.
class GraphicsContext {
public:
    virtual ~GraphicsContext() = default;
    virtual bool Headless() const = 0;
    virtual bool MakeCurrent() = 0;
    // Shows the default framebuffer (nothing to show headless).
    virtual void SwapBuffers() = 0;
    // 1 waits for vertical sync, 0 does not; ignored headless.
    virtual void SetSwapInterval(int interval) = 0;
    // Sizes the window's client area (when not full screen) and enters or leaves full screen; the
    // window reports its new size as a Resized event. False when there is no window.
    virtual bool SetWindowMode(int width, int height, bool fullscreen) = 0;
    // Takes one pending window event; false when none is pending.
    virtual bool PollEvent(WindowEvent& event) = 0;
    // Size of the default framebuffer in pixels (0 x 0 headless).
    virtual void DrawableSize(int& width, int& height) const = 0;
    virtual void* GetProcAddress(const char* name) const = 0;
    // True when the context was created with the debug flag.
    virtual bool DebugContext() const = 0;
};

// A windowed context when a display exists and headless was not forced, else a headless one.
// Returns null with a reason on failure.
std::unique_ptr<GraphicsContext> CreateGraphicsContext(const WindowDescription& window, std::string& error);
std::unique_ptr<GraphicsContext> CreateHeadlessContext(std::string& error);
std::unique_ptr<GraphicsContext> CreateWindowContext(const WindowDescription& window, std::string& error);

// Debug builds ask for debug contexts so GL errors reach a logging callback.
constexpr bool kDebugGraphicsContext =
#ifdef NDEBUG
    false;
#else
    true;
#endif
