#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/ProductionFolder.h"
#include "platform/FileWatcher.h"

class Operator;
class Player;

// Keeps a playing production in step with its folder (quolm --watch). What changed is reloaded
// and playback goes on at the same production time:
// - a shader source: the programs built from it (or including it) are compiled again in place;
// - a texture: the cached texture is read again in place;
// - the project file, or its readable source (built first, as "quolm-tool build" does): it is read
//   again, and only the operators whose stored record changed are built and warmed up;
// - a mesh, LightWave object or recording the project names: the operators reading it are rebuilt;
// - config.ini: the handler given (the player applies what can change while playing).
// Whatever fails keeps the last good program or project playing; the error stays on the overlay
// until the file is fixed and is said once on standard error.
class LiveReload {
public:
    LiveReload(Player& player, ProductionFolder production, double settleSeconds = 0.15);

    // Watches the folder "." (the production's files) and the folders below it; false with the
    // reason when the system gives no notifications.
    bool Start(std::string& error);
    // Applies the changes whose writes have settled; once a frame, before it is drawn.
    // now: seconds on a steady clock.
    void Poll(double now);
    // The errors still standing, one line each (file:line and message for shaders).
    std::vector<std::string> ErrorLines() const;

    int ProjectReloads() const { return projectReloads_; }
    int ProgramsRebuilt() const { return programsRebuilt_; }
    int TexturesReloaded() const { return texturesReloaded_; }
    // Operators built anew by the project reloads so far.
    int OperatorsBuilt() const { return operatorsBuilt_; }
    // Called when config.ini changes; without one a notice says it applies at the next start.
    void OnConfigChanged(std::function<void()> handler) { configChanged_ = std::move(handler); }

    // What a changed file is to the player.
    enum class Change { None, Project, Source, Config, Shader, Texture, ProjectFile };
    Change Classify(const std::string& path) const;

private:
    // files: meshes, objects and recordings that changed; the operators reading them are rebuilt.
    void ReloadProject(bool build, const std::vector<std::string>& files);
    static bool Reads(const Operator& op, const std::string& path);
    // An empty text takes the file's error down; said: already on standard error.
    void SetError(const std::string& key, const std::string& text, bool said = false);
    // True when path is a mesh or recording some operator of the playing project reads.
    bool ProjectReads(const std::string& path) const;
    // The project file's write time as a number, -1 when it is missing.
    long long ProjectFileStamp() const;

    Player& player_;
    ProductionFolder production_;
    FileWatcher watcher_;
    std::map<std::string, std::string> errors_;  // by file; shown until that file loads
    long long loadedStamp_ = -1;  // of the project file last loaded
    int projectReloads_ = 0;
    int programsRebuilt_ = 0;
    int texturesReloaded_ = 0;
    int operatorsBuilt_ = 0;
    std::function<void()> configChanged_;
};
