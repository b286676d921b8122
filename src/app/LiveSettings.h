#pragma once
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/ConfigFile.h"

class GraphicsContext;
class Screen;

// The settings of config.ini that can change while playing (quolm --watch): the picture's size,
// full screen and vertical sync. The frame-dump switch changes how time runs and what is written,
// so it waits for the next start. What the command line sets stays as it sets it.
class LiveSettings {
public:
    LiveSettings(GraphicsContext& context, Screen& screen, CommandLine commandLine, ConfigSettings applied);

    // Reads the file again and applies what changed; one line per change, for the log.
    std::vector<std::string> Reload(const std::string& path = "config.ini");
    const ConfigSettings& Applied() const { return applied_; }

private:
    GraphicsContext& context_;
    Screen& screen_;
    CommandLine commandLine_;
    ConfigSettings applied_;
};
