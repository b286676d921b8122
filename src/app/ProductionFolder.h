#pragma once
#include <string>

class Project;

// The production the player is asked to play, checked before any device exists so that a wrong
// folder, a damaged or an outdated project file costs one line instead of a start-up.
struct ProductionFolder {
    std::string projectPath = "demo.opr_b";
    std::string sourcePath = "demo.json";  // the readable source the project file is built from

    // Empty when the project file is there, reads completely and is not older than its source;
    // otherwise the one-line reason, with the command that fixes it when there is one.
    std::string Problem() const;
    // True when the source exists and is newer than the project file (or the file is missing).
    bool NeedsBuild() const;
    // Builds the project file from its source exactly as "quolm-tool build" does.
    bool Build(std::string& error) const;
    // "quolm-tool build demo.json demo.opr_b".
    std::string BuildCommand() const;
};

// The time the production's last clip ends (0 when no clip can be active): playback started at
// or after it shows nothing.
double ProductionEndSeconds(const Project& project);
