// quolm-tool build: a production's JSON source to its project file.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ToolCommand.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/ProjectFile.h"

namespace {

// Reads the whole source file into memory, builds the project from it and saves the result. The
// source path is passed along to BuildProjectFromSource.
int Build(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quolm-tool build SOURCE.json OUT.opr_b\n");
        return 2;
    }
    std::ifstream in(args[0]);
    if (!in) {
        std::fprintf(stderr, "build: cannot open %s\n", args[0].c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    Project project;
    std::string error;
    // Because || short-circuits, the file is saved only when the build succeeds. Either failure
    // leaves its reason in the same error string, which is printed once.
    if (!BuildProjectFromSource(text.str(), args[0], project, error) || !SaveProjectFile(args[1], project, error)) {
        std::fprintf(stderr, "build: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar kBuild({"build", "SOURCE.json OUT.opr_b",
                                   "build a production's JSON source into its project file; lists every error", "",
                                   &Build});

}  // namespace
