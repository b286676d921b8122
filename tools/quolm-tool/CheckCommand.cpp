// quolm-tool check [FOLDER]: the pre-flight check of a production folder (default: the current
// directory). One line per problem, then a summary; exit code 1 when there is any problem.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "EngineShaders.h"
#include "ProductionCheck.h"
#include "ToolCommand.h"
#include "platform/ShaderCompiler.h"

namespace {

// The first line of a compiler's messages that says what is wrong.
std::string FirstError(const std::string& messages) {
    size_t start = 0;
    std::string first;
    while (start < messages.size()) {
        const size_t end = std::min(messages.find('\n', start), messages.size());
        const std::string line = messages.substr(start, end - start);
        if (first.empty()) first = line;
        if (line.find("error") != std::string::npos) return line;
        start = end + 1;
    }
    return first.empty() ? "no message" : first;
}

// Every stage of every engine shader compiles, not only those the production's operators name:
// a pass whose shader fails loses its effect without stopping the player.
void CheckEngineShaders(CheckReport& report) {
    for (const auto& [key, job] : CollectEngineShaders("data/shaders", "data/binShaders")) {
        if (job.stages.empty()) continue;  // included by others
        bool ok = false;
        const std::string text = ReadShaderText(job.source, ok);
        if (!ok) {
            report.problems.push_back(job.source.generic_string() + ": engine shader cannot be opened");
            continue;
        }
        for (const auto& [stage, entry] : job.stages) {
            const ShaderStage s = static_cast<ShaderStage>(stage);
            const ShaderCompileOutput compiled =
                CompileHlsl(text, std::string(StagePrefix(s)) + "_5_0", entry, job.source.generic_string());
            if (!compiled.Succeeded())
                report.problems.push_back(job.source.generic_string() + " " + StagePrefix(s) + "=" + entry +
                                          ": engine shader does not compile: " + FirstError(compiled.messages));
        }
    }
}

const char* kUsage = "[FOLDER]";

int Check(const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0].rfind("--", 0) == 0)) {
        return ToolUsageError("check", "one production folder at most");
    }
    if (!args.empty()) {
        // The player resolves every path from the production folder; so does the check.
        std::error_code error;
        std::filesystem::current_path(args[0], error);
        if (error) {
            std::printf("%s: cannot enter the production folder (%s)\n", args[0].c_str(), error.message().c_str());
            std::printf("check: 1 problem\n");
            return 1;
        }
    }
    CheckReport report = CheckProduction();
    CheckEngineShaders(report);
    for (const std::string& line : report.problems) std::printf("%s\n", line.c_str());
    std::printf("%s\n", report.Summary().c_str());
    return report.problems.empty() ? 0 : 1;
}

const ToolCommandRegistrar kCheck({"check", kUsage,
                                   "check a production folder (default: here) without playing it; exit 1 on any problem",
                                   "", &Check});

}  // namespace
