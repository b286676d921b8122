/*
 * Builds ShaderProgram objects from HLSL source files or from precompiled binaries, with
 * BinaryShaderMode choosing between the two. Both paths work out the stages to build, name the
 * program, fetch each stage's blob from the shader blob cache, attach the blobs in pipeline order
 * and link. The source path also records a recipe of its inputs on the program. Instanced variants
 * differ by a prepended define and by the variant text added to blob keys and file names, so they
 * never share cached blobs with the plain program.
 */
#include "device/ShaderLoader.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "base/Diagnostics.h"
#include "base/ResourceFailures.h"
#include "device/Adapter.h"
#include "device/BinaryShaderMode.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderPaths.h"

namespace {

// How the instanced variant is told apart: in the log and blob keys, and in binary file names.
const char* const kInstancedVariant = " (instanced)";
const char* const kInstancedBinarySuffix = "Instanced";

// The order stages are built and attached in; hull and domain only come as a pair.
std::vector<int> StagesToBuild(const ShaderEntryPoints& entries) {
    // A compute entry excludes every other stage. A hull without a domain, or a domain without a
    // hull, is left out: vertex + hull + pixel builds {vertex, pixel}.
    if (entries.compute) return {kComputeStage};
    std::vector<int> stages;
    if (entries.vertex) stages.push_back(kVertexStage);
    if (entries.hull && entries.domain) {
        stages.push_back(kHullStage);
        stages.push_back(kDomainStage);
    }
    if (entries.geometry) stages.push_back(kGeometryStage);
    if (entries.pixel) stages.push_back(kPixelStage);
    return stages;
}

// "dof (VS, PSCombine)": the file and the entry of each stage, in pipeline order.
std::string ProgramName(const std::string& name, const ShaderEntryPoints& entries) {
    std::string text = name + " (";
    const char* separator = "";
    // Every entry that is given appears, in stage-index order, including a lone hull entry that
    // StagesToBuild skips; with no entries the name is "dof ()".
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (const char* entry = entries.ForStage(stage)) {
            text += separator;
            text += entry;
            separator = ", ";
        }
    return text + ")";
}

void LogBuild(const std::string& name, const ShaderEntryPoints& entries) {
    std::string line = DisplayPath(name) + " ";
    if (entries.compute) {
        line += std::string("cs=") + entries.compute;
    } else {
        // The vs= and ps= fields are always printed, empty when that entry is missing, and hull
        // and domain entries are not shown.
        line += std::string("vs=") + (entries.vertex ? entries.vertex : "") + " ";
        if (entries.geometry) line += std::string("gs=") + entries.geometry + " ";
        line += std::string("ps=") + (entries.pixel ? entries.pixel : "");
    }
    line += "\n";
    LogText(line.c_str());
}

}  // namespace

bool BuildProgramFromSource(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program,
                            bool force, bool literal) {
    return BuildProgramVariantFromSource(name, entries, program, force, literal, "", "");
}

bool BuildProgramVariantFromSource(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program,
                                   bool force, bool literal, const std::string& preamble,
                                   const std::string& variant) {
    // Tools that evaluate without a device (timeline, eval) build nothing and print nothing.
    if (!CurrentAdapter()) return false;
    // With literal, name is used as the path unchanged; otherwise it is placed inside the source
    // folder with the source extension added.
    const std::string path = literal ? name : kShaderSourceFolder + name + kShaderSourceExtension;
    // Compiler messages name the file as a user would type it.
    const std::string shownPath = DisplayPath(PlatformPath(path));
    std::ifstream file(shownPath, std::ios::binary);
    if (!file) {
        // Compiling nothing would only report missing entry points.
        ErrorLine("Shader %.1024s: missing file", shownPath.c_str());
        NoteResourceFailure();
        return false;
    }
    std::string source(std::istreambuf_iterator<char>(file), {});
    // The preamble is prepended to the text, so line numbers in compiler messages shift by its
    // line count, which is one for the instanced define.
    if (!preamble.empty()) source = preamble + source;
    LogBuild(name + variant, entries);
    const std::vector<int> stages = StagesToBuild(entries);
    // Nothing is built when no stage applies, but the build has still been logged.
    if (stages.empty()) return false;
    program.SetName(ProgramName(name + variant, entries));
    ShaderSourceRecipe recipe;
    recipe.name = name;
    recipe.literal = literal;
    recipe.preamble = preamble;
    recipe.variant = variant;
    for (int stage : stages) recipe.entries[size_t(stage)] = entries.ForStage(stage);
    // The program receives its name and recipe before any stage is attached, so they are set even
    // when a later attach or the link fails.
    program.SetSourceRecipe(std::move(recipe));
    for (int stage : stages) {
        const std::string entry = entries.ForStage(stage);
        // The blob key is name + variant + entry: "dof" with entry "PSCombine" gives
        // "dofPSCombine", and the instanced variant gives "dof (instanced)PSCombine".
        const ShaderBlob* blob = GetShaderStageFromSource(static_cast<ShaderStage>(stage), name + variant + entry,
                                                          source, entry, force, shownPath);
        // The first missing blob or failed attach ends the build, and stages attached before it
        // stay on the program.
        if (!blob || !program.Attach(*blob, name)) return false;
    }
    return program.Link(name);
}

bool BuildProgramFromBinary(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program,
                            bool literal) {
    if (!CurrentAdapter()) return false;
    const std::vector<int> stages = StagesToBuild(entries);
    if (stages.empty()) return false;
    program.SetName(ProgramName(name, entries));
    for (int stage : stages) {
        const std::string entry = entries.ForStage(stage);
        // Binary keys carry no variant text; an instanced binary instead arrives with "Instanced"
        // already appended to name.
        const ShaderBlob* blob = GetShaderStageFromBinary(static_cast<ShaderStage>(stage), name + entry, literal);
        if (!blob || !program.Attach(*blob, name)) return false;
    }
    return program.Link(name);
}

bool BuildBuiltInProgram(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program) {
    if (BinaryShaderMode()) return BuildProgramFromBinary(name, entries, program, false);
    // force is true, so built-in programs are compiled afresh each time, replacing their cached
    // blobs.
    return BuildProgramFromSource(name, entries, program, true, false);
}

std::string BinaryShaderName(const std::string& path) {
    std::string normalised;
    for (char c : path) {
        // Slashes become backslashes and runs of them collapse to one, then everything from the
        // first dot on is dropped: "data/shaders//post/dof.hlsl" becomes "data\shaders\post\dof",
        // then "data\binShaders\post\dof".
        if (c == '/') c = '\\';
        if (c == '\\' && !normalised.empty() && normalised.back() == '\\') continue;
        normalised += c;
    }
    normalised = normalised.substr(0, normalised.find('.'));
    static const std::string kSourceFolder = "data\\shaders";
    // Paths outside the source folder have no binary counterpart; keep them whole so the lookup
    // fails cleanly instead of naming an unrelated file.
    if (normalised.compare(0, kSourceFolder.size(), kSourceFolder) != 0) return normalised;
    return "data\\binShaders" + normalised.substr(kSourceFolder.size());
}

bool LoadProgramByPath(const std::string& path, const ShaderEntryPoints& entries,
                       std::unique_ptr<ShaderProgram>& program) {
    if (path.empty()) return false;
    // The program is built into a fresh object and handed to the caller only on success, so a
    // failed load leaves the caller's existing program untouched.
    auto built = std::make_unique<ShaderProgram>();
    const bool ok = BinaryShaderMode() ? BuildProgramFromBinary(BinaryShaderName(path), entries, *built, true)
                                       : BuildProgramFromSource(path, entries, *built, true, true);
    if (!ok) return false;
    program = std::move(built);
    return true;
}

bool LoadInstancedVariantByPath(const std::string& path, const ShaderEntryPoints& entries, ShaderProgram& program) {
    // The old instanced variant is dropped first, so a failed load leaves the program without one.
    program.instanced.reset();
    if (path.empty()) return false;
    auto built = std::make_unique<ShaderProgram>();
    const bool ok = BinaryShaderMode()
                        ? BuildProgramFromBinary(BinaryShaderName(path) + kInstancedBinarySuffix, entries, *built, true)
                        : BuildProgramVariantFromSource(path, entries, *built, true, true,
                                                        "#define GBUFFER_INSTANCED 1\n", kInstancedVariant);
    if (!ok) return false;
    // The variant takes the base program's render state, so both draw with the same state.
    built->renderState = program.renderState;
    program.instanced = std::move(built);
    return true;
}
