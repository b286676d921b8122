/*
 * Watches the production folder and turns settled file changes into reloads of the playing
 * production. Start watches the top folder and each subfolder that is not skipped. Poll, called
 * each frame, takes the changed paths, adds the files of newly made folders and sorts each path
 * with Classify. Textures and config act at once, shaders are gathered and rebuilt together, and
 * project, source and read files fold into one ReloadProject at the end. Errors are kept by file
 * in errors_ through SetError, which logs each new text once and drops the entry on an empty text;
 * ErrorLines splits them for the overlay.
 */
#include "app/LiveReload.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/OperatorFiles.h"
#include "app/Player.h"
#include "base/Diagnostics.h"
#include "device/MeshLoader.h"
#include "device/ShaderReload.h"
#include "device/TextureLoader.h"
#include "graph/Value.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string text) {
    // The cast through unsigned char keeps tolower defined for bytes above 127, as in UTF-8 names.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // equivalent fails with ec set when either path does not exist, e.g. a file just deleted; the
    // weakly canonical forms are then compared, which still match one missing file named two ways.
    if (fs::equivalent(a, b, ec)) return true;
    std::error_code ignored;
    return fs::weakly_canonical(a, ignored) == fs::weakly_canonical(b, ignored);
}

// Folders no production file lives in: build trees and captures would only bring noise.
bool SkippedFolder(const std::string& name) {
    // rfind at position 0 is a prefix test, so "build", "build-release" and "buildx" are all
    // skipped; the empty check keeps name[0] in range.
    return name.empty() || name[0] == '.' || name.rfind("build", 0) == 0 || name == "framedump";
}

std::string TextOf(const Property& input) {
    // An input without a function, or with no value or a non-Text value, reads as empty, which
    // callers treat as naming no file.
    const IValue* value = input.function ? input.function->GetValue() : nullptr;
    if (!value || value->valueType != PropertyType::Text) return {};
    return static_cast<const Text*>(value)->value;
}

// "shader.hlsl(12,5): error ..." on one line each; the compiler's text can span several.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Empty pieces are dropped, so "a\n\nb\n" gives just "a" and "b".
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

LiveReload::LiveReload(Player& player, ProductionFolder production, double settleSeconds)
    : player_(player), production_(std::move(production)), watcher_(settleSeconds) {
    // Taken at construction, so a change event that leaves the write time of the already loaded
    // project file unchanged does not reload it.
    loadedStamp_ = ProjectFileStamp();
}

long long LiveReload::ProjectFileStamp() const {
    std::error_code ec;
    const auto stamp = fs::last_write_time(production_.projectPath, ec);
    return ec ? -1 : (long long)stamp.time_since_epoch().count();
}

bool LiveReload::Start(std::string& error) {
    // Only a failure to watch the top folder fails Start; a subfolder that cannot be watched is
    // passed over with its error ignored.
    if (!watcher_.Watch(".", false, error)) return false;
    std::error_code ec;
    // The watch on "." is not recursive, so each subfolder gets its own recursive watch here.
    for (const auto& entry : fs::directory_iterator(".", ec)) {
        std::error_code kind;
        if (!entry.is_directory(kind) || SkippedFolder(entry.path().filename().string())) continue;
        std::string ignored;
        watcher_.Watch(entry.path().filename().string(), true, ignored);
    }
    return true;
}

LiveReload::Change LiveReload::Classify(const std::string& path) const {
    const fs::path file(path);
    const std::string name = file.filename().string();
    // top: the file sits directly in the production folder, named bare or through a parent that
    // resolves to "."; only such files can be the project, source or config.
    const bool top = file.parent_path().empty() || SameFile(file.parent_path().string(), ".");
    if (top && SameFile(path, production_.projectPath)) return Change::Project;
    if (top && SameFile(path, production_.sourcePath)) return Change::Source;
    if (top && name == "config.ini") return Change::Config;
    if (IsShaderSourceFile(path)) return Change::Shader;
    const std::string extension = Lower(file.extension().string());
    // The extension is compared lower-cased, so "Photo.PNG" and "x.DDS" match too.
    for (const char* known : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".dds"})
        if (extension == known) return Change::Texture;
    // Tried last, as it walks every operator of every graph in the project.
    if (ProjectReads(path)) return Change::ProjectFile;
    return Change::None;
}

bool LiveReload::Reads(const Operator& op, const std::string& path) {
    for (const OperatorFileInput& use : OperatorFileInputs()) {
        if (op.typeName != use.type) continue;
        // Only Mesh, LightWave and the two recording kinds count; shaders and textures are
        // reloaded by Poll itself and never lead here.
        if (use.kind != OperatorFileKind::Mesh && use.kind != OperatorFileKind::LightWave &&
            use.kind != OperatorFileKind::MarkedRecording && use.kind != OperatorFileKind::RawRecording)
            continue;
        for (const Property& input : op.inputs) {
            if (input.name != use.input) continue;
            const std::string named = TextOf(input);
            if (!named.empty() && SameFile(named, path)) return true;
            // Only the first input with the matching name is checked; an empty path names no file
            // and never matches.
            break;
        }
    }
    return false;
}

bool LiveReload::ProjectReads(const std::string& path) const {
    for (const auto& graph : player_.GetProject().graphs)
        for (const auto& op : graph->operators)
            if (Reads(*op, path)) return true;
    return false;
}

void LiveReload::SetError(const std::string& key, const std::string& text, bool said) {
    if (text.empty()) {
        // erase returns the count removed, so "fixed" is said only when an error was standing.
        if (errors_.erase(key)) NoticeLine("%s: fixed", key.c_str());
        return;
    }
    // Said once per new text; the overlay keeps showing it.
    auto found = errors_.find(key);
    // The same text for the same key is neither stored nor logged again, so a file saved
    // repeatedly with one error logs it once.
    if (found != errors_.end() && found->second == text) return;
    errors_[key] = text;
    if (!said) ErrorLine("%s", text.c_str());
}

void LiveReload::Poll(double now) {
    std::vector<std::string> changed = watcher_.Changed(now);
    if (changed.empty()) return;
    // A folder made at the top after the watch began: watched from now on, and the files already
    // in it are news.
    for (size_t k = 0; k < changed.size(); ++k) {
        std::error_code kind;
        if (!fs::is_directory(changed[k], kind)) continue;
        const std::string folder = changed[k];
        if (SkippedFolder(fs::path(folder).filename().string())) continue;
        std::string ignored;
        watcher_.Watch(folder, true, ignored);
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it); it.increment(ec))
            if (it->is_regular_file(kind)) changed.push_back(it->path().string());
    }
    bool project = false, build = false;
    std::vector<std::string> shaders, files;
    for (const std::string& path : changed) {
        switch (Classify(path)) {
            case Change::Project:
                // The file this player built from its source itself is loaded already.
                if (ProjectFileStamp() != loadedStamp_) project = true;
                break;
            case Change::Source:
                // A changed readable source must be built into the project file before it is read,
                // so build is set as well.
                project = build = true;
                break;
            case Change::Config:
                if (configChanged_)
                    configChanged_();
                else
                    NoticeLine("config.ini changed: its settings apply at the next start");
                break;
            case Change::Shader:
                shaders.push_back(path);
                break;
            case Change::Texture: {
                std::string error;
                // replaced counts the cached textures read again from this path; with zero nothing
                // is noted, but an error is still recorded.
                const int replaced = ReloadCachedTextures(path, error);
                texturesReloaded_ += replaced;
                // An empty error clears any standing one for this path, so fixing a broken image
                // takes its line off the overlay.
                SetError(path, error.empty() ? std::string() : path + ": " + error);
                if (replaced) NoticeLine("Reloaded %s", path.c_str());
                break;
            }
            case Change::ProjectFile:
                // The cached mesh for the path is dropped first, so the rebuilt operators read the
                // new file rather than the cached one.
                ForgetCachedMeshes(path);
                files.push_back(path);
                project = true;
                break;
            case Change::None:
                break;
        }
    }
    if (!shaders.empty()) {
        const ShaderRebuild rebuild = RebuildProgramsFromChangedFiles(shaders);
        programsRebuilt_ += rebuild.rebuilt;
        for (const auto& [file, error] : rebuild.results) {
            std::string text = error;
            while (!text.empty() && text.back() == '\n') text.pop_back();
            // The compiler has said it on standard error already.
            SetError(file, text, true);
        }
        if (rebuild.rebuilt) NoticeLine("Rebuilt %d shader program%s", rebuild.rebuilt, rebuild.rebuilt == 1 ? "" : "s");
    }
    // Deferred to the end, so several project-related changes in one poll give a single reload.
    if (project) ReloadProject(build, files);
}

void LiveReload::ReloadProject(bool build, const std::vector<std::string>& files) {
    const std::string key = production_.sourcePath;
    // Also built when the production reports it needs a build, even if only the project file
    // changed.
    if (build || production_.NeedsBuild()) {
        std::string error;
        // A failed build returns before loading, so the old project keeps playing and the error
        // stays keyed on the source path until a build succeeds.
        if (!production_.Build(error)) {
            SetError(key, error);
            return;
        }
        SetError(key, "");
    }
    std::string error;
    // Given to the player, so operators reading a changed mesh, object or recording are rebuilt
    // even when their stored record is unchanged.
    auto readsChanged = [&](const Operator& op) {
        for (const std::string& file : files)
            if (Reads(op, file)) return true;
        return false;
    };
    if (!player_.ReloadProject(error, readsChanged)) {
        // Keyed on the project path, apart from the build error, so a good build can still leave a
        // load error standing.
        SetError(production_.projectPath, error + " (the last good one plays on)");
        return;
    }
    SetError(production_.projectPath, "");
    // Refreshed after a good load, so a later Project event for this same write, such as the one
    // from this reload's own build, is ignored.
    loadedStamp_ = ProjectFileStamp();
    ++projectReloads_;
    const Player::ReloadSummary& summary = player_.LastReload();
    operatorsBuilt_ += summary.built;
    NoticeLine("Reloaded %s at %.2f s: %d operator%s rebuilt, %d kept%s", production_.projectPath.c_str(),
               player_.NextFrameSeconds(), summary.built, summary.built == 1 ? "" : "s", summary.kept,
               summary.replayed ? ", the simulations replayed" : "");
}

std::vector<std::string> LiveReload::ErrorLines() const {
    std::vector<std::string> lines;
    for (const auto& [file, text] : errors_)
        for (std::string& line : Lines(text)) lines.push_back(std::move(line));
    return lines;
}
