/*
 * Checks a production's project file and its readable source on disk before playback, and can
 * rebuild the one from the other. Problem runs its checks in order: the file is present, it opens,
 * it parses completely as a property archive, and it is not older than its source. The first check
 * that fails gives the one line returned. NeedsBuild compares modification times, Build converts
 * the whole source text and saves the result, and ProductionEndSeconds scans every clip of every
 * track.
 */
#include "app/ProductionFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Diagnostics.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/ProjectFile.h"
#include "document/PropertyArchive.h"

namespace fs = std::filesystem;

namespace {

// The folder as the user knows it: absolute, so "." names something.
std::string FolderOf(const std::string& path) {
    std::error_code ignored;
    // With an error code, absolute returns an empty path on failure instead of throwing, so the
    // folder shown is then empty.
    fs::path folder = fs::absolute(fs::path(path), ignored).parent_path();
    return DisplayPath(folder.lexically_normal().string());
}

bool IsFile(const std::string& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

}  // namespace

std::string ProductionFolder::BuildCommand() const { return "quolm-tool build " + sourcePath + " " + projectPath; }

bool ProductionFolder::NeedsBuild() const {
    // Without a source there is nothing to build from, even when the project file is missing too.
    if (!IsFile(sourcePath)) return false;
    if (!IsFile(projectPath)) return true;
    std::error_code a, b;
    const auto source = fs::last_write_time(sourcePath, a);
    const auto project = fs::last_write_time(projectPath, b);
    // When either time cannot be read, no build is asked for; equal times count as up to date.
    return !a && !b && source > project;
}

std::string ProductionFolder::Problem() const {
    const std::string shown = DisplayPath(projectPath);
    if (!IsFile(projectPath)) {
        std::string text = "no production: " + shown + " not found in " + FolderOf(projectPath);
        if (IsFile(sourcePath)) return text + "; build it with '" + BuildCommand() + "' or play with --build";
        return text + " (run quolm in a production's folder)";
    }
    std::ifstream in(projectPath, std::ios::binary);
    if (!in) return "cannot read " + shown + " in " + FolderOf(projectPath);
    PropertyArchive archive;
    if (!archive.Read(in)) return shown + " is damaged (" + archive.LastError() + ")";
    // The age check comes last, so a file that is both damaged and outdated is reported as
    // damaged.
    if (NeedsBuild())
        return shown + " is older than " + DisplayPath(sourcePath) + ": rebuild it with '" + BuildCommand() +
               "' or play with --build";
    return {};
}

bool ProductionFolder::Build(std::string& error) const {
    std::ifstream in(sourcePath);
    if (!in) {
        error = "cannot open " + DisplayPath(sourcePath);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    Project project;
    // The && means the project file is written only when the conversion succeeded, and the
    // existing file is left as it was otherwise.
    return BuildProjectFromSource(text.str(), sourcePath, project, error) &&
           SaveProjectFile(projectPath, project, error);
}

double ProductionEndSeconds(const Project& project) {
    double end = 0.0;
    for (const Track& track : project.tracks)
        for (const auto& clip : track.clips)
            if (clip->end > clip->start) end = std::max(end, double(clip->end));
    return end;
}
