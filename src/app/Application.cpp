#include "app/Application.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/ConfigFile.h"
#include "app/Diagnostics.h"
#include "app/DisplaySettings.h"
#include "app/FrameClock.h"
#include "app/WindowResize.h"
#include "device/Adapter.h"
#include "device/BinaryShaderMode.h"
#include "device/ShaderBlobCache.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "device/TextureLoader.h"
#include "platform/DebugOutput.h"
#include "platform/GraphicsContext.h"

namespace {

bool g_quit = false;
std::unique_ptr<GraphicsContext> g_context;

void PrintUsage() {
    std::fprintf(stderr, "usage: quolm [--headless] [--frames N] [--print-settings]\n");
}

// Returns false when the loop must end at once (the window is gone).
bool HandleWindowEvent(const WindowEvent& event) {
    switch (event.type) {
        case WindowEvent::Type::Quit:
            g_quit = true;
            return false;
        case WindowEvent::Type::Escape:
            g_quit = true;
            return true;
        case WindowEvent::Type::Resized:
            if (ApplyWindowResize(CurrentScreen(), event)) {
                CurrentDisplaySettings().width = event.width;
                CurrentDisplaySettings().height = event.height;
            }
            return true;
    }
    return true;
}

void StartUp(const ConfigSettings& config) {
    WindowDescription window;
    window.width = config.width;
    window.height = config.height;
    window.fullscreen = config.fullscreen;
    window.iconPath = "data/icon.png";
    std::string error;
    g_context = CreateGraphicsContext(window, error);
    if (!g_context) {
        LogLine("%s", error.c_str());
        FatalError("Failed to create dx11 swapchain");
    }

    DisplaySettings& settings = CurrentDisplaySettings();
    settings.flags = (config.vsync ? DisplaySettings::kVsync : 0u) | (config.fullscreen ? DisplaySettings::kFullscreen : 0u);
    settings.width = config.width;
    settings.height = config.height;
    settings.colorFormat = 0;
    settings.depthFormat = 0;

    GlobalFrameClock().Reset();

    SetCurrentScreen(std::make_unique<Screen>(*g_context, settings));

    std::error_code ignored;
    SetBinaryShaderMode(std::filesystem::is_directory("data/binShaders", ignored));

    // Post-processing manager: created and initialised with the Adapter and the Screen here.
    // Light manager (cascaded shadow map 1024, spot shadow map 2048, image-based lighting) here.
}

void Exit() {
    // Post-processing manager, light manager and the process-wide resource caches are released
    // here, before the Screen, once they exist.
    ReleaseMeshCache();
    ReleaseTextureCache();
    ClearShaderBlobCache();
    DestroyCurrentScreen();
    g_context.reset();
}

}  // namespace

bool& QuitFlag() { return g_quit; }

int RunApplication(int argc, char** argv) {
    CommandLine commandLine = ParseCommandLine(argc, argv);
    if (!commandLine.valid) {
        std::fprintf(stderr, "quolm: %s\n", commandLine.error.c_str());
        PrintUsage();
        return 2;
    }
    ConfigSettings config = ReadConfigFile("config.ini");
    if (commandLine.printSettings) {
        std::printf("%s\n", config.ToJson().c_str());
        return 0;
    }
    if (commandLine.headless) ForceHeadless(true);

    StartUp(config);

    // Player creation, its initialisation and the loading phase go here; the loading flag is
    // cleared when loading returns.
    const bool headless = g_context->Headless();
    const bool vsync = (CurrentDisplaySettings().flags & DisplaySettings::kVsync) != 0;
    GlobalFrameClock().Reset();

    long long frames = 0;
    g_quit = commandLine.frameLimit == 0;
    while (!g_quit) {
        WindowEvent event;
        if (g_context->PollEvent(event)) {
            if (!HandleWindowEvent(event)) break;
            continue;
        }
        GlobalFrameClock().UpdateClock();
        Screen* screen = CurrentScreen();
        DrawContext& draw = screen->GetAdapter().GetDrawContext();
        draw.ClearState();
        // The player's per-frame step draws here and reports the end of playback. Until it does,
        // the frame is a cleared back buffer, and a headless run without a frame limit has no one
        // to press Escape, so it ends after its first frame as an empty production would.
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        draw.ClearTarget(*screen->BackBuffer(), black);
        bool playbackEnded = headless && commandLine.frameLimit < 0;
        if (playbackEnded) g_quit = true;
        screen->Present(vsync ? 1 : 0);
        ++frames;
        if (commandLine.frameLimit >= 0 && frames >= commandLine.frameLimit) g_quit = true;
    }

    // The player's render context, the music library, the project and the rest of the player are
    // destroyed here, in that order, before Exit.
    Exit();
    return 0;
}
