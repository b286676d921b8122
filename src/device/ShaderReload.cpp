/*
 * Rebuilds every program built from source whose file, or a file it includes, is among the changed
 * files. Changed paths are filtered to shader extensions and keyed by normalised path. Each
 * registered program matches either when its own source path has the same key, or when a changed
 * file's name appears in its source text. A match is rebuilt from a copy of its recipe into a
 * temporary program, which hands its stages over only on success. Outcomes are gathered per
 * changed file, keeping the first error seen for each.
 */
#include "device/ShaderReload.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "base/Diagnostics.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/ShaderPaths.h"
#include "device/ShaderProgram.h"

namespace fs = std::filesystem;

namespace {

// Gives one key to differently spelled paths to the same file, such as "data//shaders//a.hlsl" and
// "./data/shaders/a.hlsl". If canonicalisation fails, it falls back to the absolute, lexically
// normal path.
std::string SameFileKey(const std::string& path) {
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::path(PlatformPath(path)), ec);
    if (ec) canonical = fs::absolute(fs::path(PlatformPath(path)), ec).lexically_normal();
    return canonical.string();
}

// A file that cannot be opened reads as an empty string, which then matches no changed file.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(PlatformPath(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

}  // namespace

// The comparison is case-sensitive, so ".HLSL" is not counted as a source.
bool IsShaderSourceFile(const std::string& path) {
    const std::string extension = fs::path(path).extension().string();
    return extension == ".hlsl" || extension == ".hlsli" || extension == ".fx" || extension == ".h";
}

ShaderRebuild RebuildProgramsFromChangedFiles(const std::vector<std::string>& changedFiles) {
    ShaderRebuild result;
    // Changed file key -> its name as given, and its file name for the include test.
    std::map<std::string, std::string> changed;
    // When several given paths share a key, emplace keeps the first path's spelling.
    for (const std::string& file : changedFiles)
        if (IsShaderSourceFile(file)) changed.emplace(SameFileKey(file), file);
    if (changed.empty()) return result;

    // The error shown per changed file; each starts fixed until a program fails to build from it.
    std::map<std::string, std::string> errors;
    std::map<std::string, std::string> sources;  // program file key -> text, read once
    for (ShaderProgram* program : ShaderProgram::ProgramsBuiltFromSource()) {
        const ShaderSourceRecipe* recipe = program->SourceRecipe();
        // The instanced variants are built as their own programs.
        const std::string path = recipe->Path();
        const std::string key = SameFileKey(path);
        std::string cause;
        // A direct match on the program's own file wins. Otherwise the program's text is read once
        // and shared by every program built from the same file.
        if (const auto direct = changed.find(key); direct != changed.end()) {
            cause = direct->second;
        } else {
            auto text = sources.find(key);
            if (text == sources.end()) text = sources.emplace(key, ReadWhole(path)).first;
            // Any occurrence of the file name in the text counts, including in comments. The first
            // changed file in key order that matches becomes the cause.
            for (const auto& [changedKey, name] : changed)
                if (text->second.find(fs::path(name).filename().string()) != std::string::npos) {
                    cause = name;
                    break;
                }
        }
        if (cause.empty()) continue;
        // Marks the cause as fixed unless an earlier program already recorded an error for it.
        errors.emplace(cause, std::string());
        std::error_code ec;
        // A program whose source file has gone is counted as failed. The missing-file message is
        // logged only once per cause.
        if (!fs::is_regular_file(PlatformPath(path), ec)) {
            ++result.failed;
            std::string& shown = errors[cause];
            if (shown.empty()) {
                shown = path + ": missing file";
                ErrorLine("Shader %s", shown.c_str());
            }
            continue;
        }
        // EntryPoints points into the copy's strings, which stay alive through the whole build.
        const ShaderSourceRecipe copy = *recipe;
        ShaderProgram rebuilt;
        if (BuildProgramVariantFromSource(copy.name, copy.EntryPoints(), rebuilt, true, copy.literal, copy.preamble,
                                          copy.variant)) {
            // The old stages leave with rebuilt and are released at the end of this iteration.
            program->TakeStagesFrom(rebuilt);
            ++result.rebuilt;
        } else {
            ++result.failed;
            std::string& shown = errors[cause];
            // Only the first failing program's error is kept for each cause.
            if (shown.empty()) shown = LastCompileError();
        }
    }
    // Results come out sorted by the changed file's name. Causes whose programs all built carry an
    // empty message.
    result.results.assign(errors.begin(), errors.end());
    return result;
}
