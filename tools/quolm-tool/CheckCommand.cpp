// quolm-tool check [FOLDER]: the pre-flight check of a production folder (default: the current
// directory). One line per problem, then a summary; exit code 1 when there is any problem.
#include <cstdio>
#include <filesystem>

#include "ToolCommand.h"
#include "ProductionCheck.h"

namespace {

const char* kUsage = "[FOLDER]";

int Check(const std::vector<std::string>& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0].rfind("--", 0) == 0)) {
        std::fprintf(stderr, "usage: quolm-tool check %s\n", kUsage);
        return 2;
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
    const CheckReport report = CheckProduction();
    for (const std::string& line : report.problems) std::printf("%s\n", line.c_str());
    std::printf("%s\n", report.Summary().c_str());
    return report.problems.empty() ? 0 : 1;
}

const ToolCommandRegistrar kCheck({"check", kUsage, &Check});

}  // namespace
