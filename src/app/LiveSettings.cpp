/*
 * Reapplies config.ini while playing. Each Reload reads the file, lays the command line over it
 * again and compares the result with the last applied settings. It changes the window mode, the
 * picture size and the vsync and full-screen flags in the shared DisplaySettings, and returns one
 * log line per change.
 */
#include "app/LiveSettings.h"

#include "device/DisplaySettings.h"
#include "device/Screen.h"
#include "platform/GraphicsContext.h"

LiveSettings::LiveSettings(GraphicsContext& context, Screen& screen, CommandLine commandLine, ConfigSettings applied)
    : context_(context), screen_(screen), commandLine_(std::move(commandLine)), applied_(applied) {}

std::vector<std::string> LiveSettings::Reload(const std::string& path) {
    ConfigSettings wanted = ReadConfigFile(path);
    commandLine_.ApplyTo(wanted);
    std::vector<std::string> changes;
    DisplaySettings& display = CurrentDisplaySettings();
    const bool sizeChanged = wanted.width != applied_.width || wanted.height != applied_.height;
    if (sizeChanged || wanted.fullscreen != applied_.fullscreen) {
        // A window answers with a resize event, which resizes the picture; without one the
        // picture is resized here.
        if (!context_.SetWindowMode(wanted.width, wanted.height, wanted.fullscreen) && sizeChanged) {
            screen_.Resize(wanted.width, wanted.height);
            display.width = wanted.width;
            display.height = wanted.height;
        }
        if (sizeChanged)
            changes.push_back("config.ini: " + std::to_string(wanted.width) + "x" + std::to_string(wanted.height));
        if (wanted.fullscreen != applied_.fullscreen)
            changes.push_back(std::string("config.ini: ") + (wanted.fullscreen ? "full screen" : "windowed"));
    }
    if (wanted.vsync != applied_.vsync) {
        display.flags = wanted.vsync ? display.flags | DisplaySettings::kVsync : display.flags & ~DisplaySettings::kVsync;
        changes.push_back(std::string("config.ini: vsync ") + (wanted.vsync ? "on" : "off"));
    }
    // Set on every reload, not only on a change, so the flag always follows the wanted mode.
    display.flags = wanted.fullscreen ? display.flags | DisplaySettings::kFullscreen
                                      : display.flags & ~DisplaySettings::kFullscreen;
    if (wanted.framedump != applied_.framedump) {
        changes.push_back("config.ini: framedump applies at the next start");
        // Put back to the running value so applied_ keeps describing what runs; the same edit is
        // therefore reported again on each later reload until the next start.
        wanted.framedump = applied_.framedump;
    }
    applied_ = wanted;
    return changes;
}
