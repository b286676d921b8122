// quolm-tool project: a project file printed as its JSON source.
#include <cstdio>
#include <iostream>

#include "ToolCommand.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "document/ProjectFile.h"

namespace {

int PrintProject(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: quolm-tool project FILE.opr_b\n");
        return 2;
    }
    Project project;
    std::string error;
    const bool complete = LoadProjectFile(args[0], project, error);
    // What could be read is printed either way: it is what the player would play.
    std::cout << FormatSource(ProjectToSource(project)) << "\n";
    if (!complete) {
        std::fprintf(stderr, "project: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const ToolCommandRegistrar kProject({"project", "FILE.opr_b", "print a project file as its JSON source (what build reads)", "",
                                     &PrintProject});

}  // namespace
