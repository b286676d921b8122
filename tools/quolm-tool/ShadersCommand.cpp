// quolm-tool shaders [--out data/binShaders] [--source data/shaders]
// The offline shader compiler: writes the SPIR-V of every stage the engine builds into the binary
// folder under the names binary shader mode reads (name + entry point + ".vs", ".ps", ...), so a
// production can ship without HLSL sources.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "ToolCommand.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderPaths.h"
#include "platform/ShaderCompiler.h"

namespace fs = std::filesystem;

namespace {

struct Job {
    fs::path source;
    fs::path outputBase;  // the entry point and the stage suffix are appended
    std::set<std::pair<int, std::string>> stages;
};

std::string ReadText(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void AddEntries(Job& job, const ShaderEntryPoints& entries) {
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (const char* entry = entries.ForStage(stage)) job.stages.emplace(stage, entry);
}

int Shaders(const std::vector<std::string>& args) {
    fs::path out = "data/binShaders";
    fs::path sourceRoot = "data/shaders";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--source" && i + 1 < args.size()) {
            sourceRoot = args[++i];
        } else {
            std::fprintf(stderr, "usage: quolm-tool shaders [--out DIR] [--source DIR]\n");
            return 2;
        }
    }

    std::map<fs::path, Job> jobs;  // by source file
    auto jobFor = [&](const fs::path& source, const fs::path& base) -> Job& {
        Job& job = jobs[source.lexically_normal()];
        job.source = source;
        job.outputBase = base;
        return job;
    };

    // Registered programs: bare names live in the source folder, paths keep their place below it.
    for (const ShaderManifestEntry& e : RegisteredShaderPrograms()) {
        const std::string path = PlatformPath(e.name);
        fs::path source, relative;
        if (path.find(kShaderSourceExtension) != std::string::npos) {
            source = path;
            std::string binary = PlatformPath(BinaryShaderName(e.name));
            relative = fs::path(binary).lexically_relative("data/binShaders");
        } else {
            source = sourceRoot / (path + kShaderSourceExtension);
            relative = path;
        }
        AddEntries(jobFor(source, out / relative), e.entries);
    }

    // Every other file: the conventional entry names it defines.
    static const std::regex entryPattern(R"(\bmain(VS|HS|DS|GS|PS|CS)\s*\()");
    std::error_code ec;
    if (fs::is_directory(sourceRoot, ec)) {
        for (const fs::directory_entry& file : fs::recursive_directory_iterator(sourceRoot, ec)) {
            if (!file.is_regular_file() || file.path().extension() != kShaderSourceExtension) continue;
            bool ok = false;
            const std::string text = ReadText(file.path(), ok);
            fs::path relative = file.path().lexically_relative(sourceRoot);
            Job& job = jobFor(file.path(), out / relative.replace_extension());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), entryPattern); it != std::sregex_iterator();
                 ++it) {
                const std::string kind = (*it)[1].str();  // "VS" ... "CS"
                const std::string prefix = {char(std::tolower(kind[0])), char(std::tolower(kind[1]))};
                job.stages.emplace(*StageFromPrefix(prefix), "main" + kind);
            }
        }
    }

    int written = 0, failed = 0;
    for (auto& [key, job] : jobs) {
        if (job.stages.empty()) continue;  // included by others, no entry of its own
        bool ok = false;
        const std::string text = ReadText(job.source, ok);
        if (!ok) {
            std::printf("Failed to open %s\n", job.source.string().c_str());
            ++failed;
            continue;
        }
        for (const auto& [stage, entry] : job.stages) {
            const ShaderStage s = static_cast<ShaderStage>(stage);
            ShaderCompileOutput compiled = CompileHlsl(text, std::string(StagePrefix(s)) + "_5_0", entry, job.source.string());
            if (!compiled.Succeeded()) {
                std::printf("%s %s=%s failed:\n%s", job.source.string().c_str(), StagePrefix(s), entry.c_str(),
                            compiled.messages.c_str());
                ++failed;
                continue;
            }
            fs::path target = job.outputBase;
            target += entry + StageSuffix(s);
            fs::create_directories(target.parent_path(), ec);
            std::ofstream file(target, std::ios::binary);
            file.write(reinterpret_cast<const char*>(compiled.spirv.data()),
                       static_cast<std::streamsize>(compiled.spirv.size() * sizeof(uint32_t)));
            if (!file) {
                std::printf("cannot write %s\n", target.string().c_str());
                ++failed;
                continue;
            }
            ++written;
        }
    }
    std::printf("%d shader stages written to %s, %d failed\n", written, out.string().c_str(), failed);
    return failed ? 1 : 0;
}

}  // namespace

static ToolCommandRegistrar registrar({"shaders", "[--out data/binShaders] [--source data/shaders]", Shaders});
