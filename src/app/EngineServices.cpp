/*
 * Builds the process-wide rendering stack from the config settings and tears it down. The
 * constructor creates the graphics context and fills the shared DisplaySettings. It resets the
 * frame clock and publishes a Screen, then picks binary-shader mode. Last it creates the
 * post-processing and light managers from the Screen's adapter. The destructor drops the managers
 * and caches before destroying the Screen and then the context.
 */
#include "app/EngineServices.h"

#include <filesystem>
#include <string>

#include "app/ConfigFile.h"
#include "base/Diagnostics.h"
#include "base/FrameClock.h"
#include "deferred/LightManager.h"
#include "device/BinaryShaderMode.h"
#include "device/DisplaySettings.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "device/ShaderBlobCache.h"
#include "device/TextureLoader.h"
#include "image/PostProcessManager.h"
#include "platform/GraphicsContext.h"

EngineServices::EngineServices(const ConfigSettings& config) : frameDump(config.framedump != 0) {
    WindowDescription window;
    window.width = config.width;
    window.height = config.height;
    window.fullscreen = config.fullscreen;
    window.iconPath = "data/icon.png";
    std::string error;
    context_ = CreateGraphicsContext(window, error);
    // Everything below needs the context, so a failure logs the creator's reason and then reports
    // a fatal error.
    if (!context_) {
        ErrorLine("%s", error.c_str());
        FatalError("Failed to create dx11 swapchain");
    }

    DisplaySettings& settings = CurrentDisplaySettings();
    // Example: vsync on and windowed gives only kVsync; vsync on and full screen gives kVsync |
    // kFullscreen.
    settings.flags = (config.vsync ? DisplaySettings::kVsync : 0u) | (config.fullscreen ? DisplaySettings::kFullscreen : 0u);
    settings.width = config.width;
    settings.height = config.height;
    settings.colorFormat = 0;
    settings.depthFormat = 0;

    GlobalFrameClock().Reset();

    SetCurrentScreen(std::make_unique<Screen>(*context_, settings));

    // The error code keeps is_directory from throwing; an unreadable path counts as no folder, so
    // binary mode stays off.
    std::error_code ignored;
    SetBinaryShaderMode(std::filesystem::is_directory("data/binShaders", ignored));

    auto manager = std::make_unique<PostProcessManager>();
    manager->Initialize(CurrentScreen()->GetAdapter(), *CurrentScreen());
    SetCurrentPostProcessManager(std::move(manager));
    CreateLightManager(CurrentScreen()->GetAdapter());
}

EngineServices::~EngineServices() {
    SetCurrentPostProcessManager(nullptr);
    DestroyLightManager();
    ReleaseMeshCache();
    ReleaseTextureCache();
    ClearShaderBlobCache();
    DestroyCurrentScreen();
    context_.reset();
}

Screen& EngineServices::GetScreen() { return *CurrentScreen(); }
