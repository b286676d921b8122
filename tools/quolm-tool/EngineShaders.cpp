/*
 * Builds the list of shader compile jobs, keyed by normalized source path, in two passes. The
 * first pass takes the registered program manifest. The second scans the source folder for files
 * with the shader extension and finds the mainVS … mainCS entry names in their text. Both passes
 * go through jobFor, which creates or reuses the job for a path and overwrites its source and
 * output base. A file reached by both passes therefore keeps the scan's output base and the union
 * of both stage sets. `stages` is a set, so a repeated (stage, entry) pair is stored once.
 */
#include "EngineShaders.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <regex>

#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderPaths.h"
#include "platform/ShaderCompiler.h"

namespace fs = std::filesystem;

namespace {

// Copies each stage the manifest gives an entry for; stages whose ForStage returns null are
// skipped.
void AddEntries(EngineShaderJob& job, const ShaderEntryPoints& entries) {
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (const char* entry = entries.ForStage(stage)) job.stages.emplace(stage, entry);
}

}  // namespace

// `ok` reports only whether the file opened; an unopened stream yields an empty string.
std::string ReadShaderText(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::map<fs::path, EngineShaderJob> CollectEngineShaders(const fs::path& sourceRoot, const fs::path& out) {
    std::map<fs::path, EngineShaderJob> jobs;  // by source file
    auto jobFor = [&](const fs::path& source, const fs::path& base) -> EngineShaderJob& {
        EngineShaderJob& job = jobs[source.lexically_normal()];
        job.source = source;
        job.outputBase = base;
        return job;
    };

    // Registered programs: bare names live in the source folder, paths keep their place below it.
    for (const ShaderManifestEntry& e : RegisteredShaderPrograms()) {
        const std::string path = PlatformPath(e.name);
        fs::path source, relative;
        // A name that contains the source extension is already a file path, and its output name is
        // the binary name taken relative to data/binShaders.
        if (path.find(kShaderSourceExtension) != std::string::npos) {
            source = path;
            std::string binary = PlatformPath(BinaryShaderName(e.name));
            relative = fs::path(binary).lexically_relative("data/binShaders");
        } else {
            // A bare name such as "post/Blur" reads sourceRoot/"post/Blur" plus the extension and
            // writes under out/"post/Blur".
            source = sourceRoot / (path + kShaderSourceExtension);
            relative = path;
        }
        AddEntries(jobFor(source, out / relative), e.entries);
    }

    // Every other file: the conventional entry names it defines.
    static const std::regex entryPattern(R"(\bmain(VS|HS|DS|GS|PS|CS)\s*\()");
    // A missing or unreadable source folder leaves only the registered programs. The error code
    // keeps the directory calls from throwing.
    std::error_code ec;
    if (fs::is_directory(sourceRoot, ec)) {
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(sourceRoot, ec)) {
            if (!file.is_regular_file() || file.path().extension() != kShaderSourceExtension) continue;
            bool ok = false;
            // The open result is not used: an unreadable file yields empty text, no stages, but
            // still a job.
            const std::string text = ReadShaderText(file.path(), ok);
            fs::path relative = file.path().lexically_relative(sourceRoot);
            // replace_extension() drops the extension, so "fx/Glow" plus the extension under
            // sourceRoot gets the output base out/"fx/Glow".
            EngineShaderJob& job = jobFor(file.path(), out / relative.replace_extension());
            // The text is searched as it stands, so names inside comments match too. "\b" rejects
            // "domainPS(" because a letter precedes "main".
            for (auto it = std::sregex_iterator(text.begin(), text.end(), entryPattern); it != std::sregex_iterator();
                 ++it) {
                const std::string kind = (*it)[1].str();  // "VS" ... "CS"
                // The capture is one of the six two-letter kinds, lowered to "vs" … "cs" for the
                // stage lookup.
                const std::string prefix = {char(std::tolower(kind[0])), char(std::tolower(kind[1]))};
                job.stages.emplace(*StageFromPrefix(prefix), "main" + kind);
            }
        }
    }

    return jobs;
}
