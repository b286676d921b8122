#pragma once
#include <memory>

struct ConfigSettings;
class GraphicsContext;
class Screen;

// The process-wide objects playback runs on, created in start-up order (graphics context and
// window, Screen with its Adapter, binary-shader mode, post-processing manager, light manager)
// and destroyed in the reverse: the managers, the process-wide resource caches, the Screen, the
// context. The floors below reach the Screen and the managers through their Current*() functions,
// which this publishes and clears. Also used by tools that render as the player does.
class EngineServices {
public:
    explicit EngineServices(const ConfigSettings& config);
    ~EngineServices();
    EngineServices(const EngineServices&) = delete;
    EngineServices& operator=(const EngineServices&) = delete;

    GraphicsContext& Context() { return *context_; }
    Screen& GetScreen();

    // Set by Escape, by closing the window or when playback ends; the main loop stops after the frame.
    bool quit = false;
    // Every frame goes to a numbered TIFF and time steps 1/60 s a frame ("framedump" in config.ini).
    bool frameDump = false;

private:
    std::unique_ptr<GraphicsContext> context_;
};
