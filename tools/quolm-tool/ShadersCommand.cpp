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

#include "EngineShaders.h"
#include "ToolCommand.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderPaths.h"
#include "platform/ShaderCompiler.h"

namespace fs = std::filesystem;

namespace {

int Shaders(const std::vector<std::string>& args) {
    fs::path out = "data/binShaders";
    fs::path sourceRoot = "data/shaders";
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--source" && i + 1 < args.size()) {
            sourceRoot = args[++i];
        } else {
            return ToolUsageError("shaders", "unexpected argument '" + args[i] + "'");
        }
    }

    // ec absorbs failures from create_directories so it never throws; a directory that could not
    // be made then shows up as the ofstream failing and a "cannot write" line.
    std::error_code ec;
    // std::map walks its keys in sorted path order, so stages compile and print in that order.
    const std::map<fs::path, EngineShaderJob> jobs = CollectEngineShaders(sourceRoot, out);
    int written = 0, failed = 0;
    for (const auto& [key, job] : jobs) {
        if (job.stages.empty()) continue;  // included by others, no entry of its own
        bool ok = false;
        // ReadShaderText reports success through ok. An unreadable source counts as one failure,
        // however many stages it has, and all its stages are skipped.
        const std::string text = ReadShaderText(job.source, ok);
        if (!ok) {
            std::printf("Failed to open %s\n", job.source.string().c_str());
            ++failed;
            continue;
        }
        for (const auto& [stage, entry] : job.stages) {
            const ShaderStage s = static_cast<ShaderStage>(stage);
            // The profile is the stage prefix with "_5_0" appended. The source path goes along
            // with the text and entry point, and a failure prints the source, the stage prefix,
            // the entry point and the compiler's messages.
            ShaderCompileOutput compiled = CompileHlsl(text, std::string(StagePrefix(s)) + "_5_0", entry, job.source.string());
            if (!compiled.Succeeded()) {
                std::printf("%s %s=%s failed:\n%s", job.source.string().c_str(), StagePrefix(s), entry.c_str(),
                            compiled.messages.c_str());
                ++failed;
                continue;
            }
            // += concatenates onto the last path component instead of adding a new one: outputBase
            // ".../blur" with entry "main" and suffix ".ps" gives ".../blurmain.ps".
            fs::path target = job.outputBase;
            target += entry + StageSuffix(s);
            fs::create_directories(target.parent_path(), ec);
            std::ofstream file(target, std::ios::binary);
            // The SPIR-V words are written as raw bytes, in host byte order. That is 4 bytes per
            // word, since the size counts uint32_t elements.
            file.write(reinterpret_cast<const char*>(compiled.spirv.data()),
                       static_cast<std::streamsize>(compiled.spirv.size() * sizeof(uint32_t)));
            // This catches both a file that could not be opened and a write that failed.
            if (!file) {
                std::printf("cannot write %s\n", target.string().c_str());
                ++failed;
                continue;
            }
            ++written;
        }
    }
    std::printf("%d shader stages written to %s, %d failed\n", written, out.string().c_str(), failed);
    // Returns 1 if any source or stage failed, even if others were written. It returns 0
    // otherwise, including when there was nothing to compile.
    return failed ? 1 : 0;
}

}  // namespace

static ToolCommandRegistrar registrar({"shaders", "[--out DIR] [--source DIR]",
                                       "compile every engine shader stage to SPIR-V for binary shader mode",
                                       "  --out DIR       where the binaries go (default data/binShaders)\n"
                                       "  --source DIR    the HLSL sources (default data/shaders)\n",
                                       Shaders});
