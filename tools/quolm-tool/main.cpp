#include <cstdio>
#include <cstring>

#include "ToolCommand.h"

void RegisterToolCommand(const ToolCommand& command) {
    const_cast<std::vector<ToolCommand>&>(ToolCommands()).push_back(command);
}

const std::vector<ToolCommand>& ToolCommands() {
    static std::vector<ToolCommand> commands;
    return commands;
}

static void PrintUsage() {
    std::fprintf(stderr, "usage: quolm-tool COMMAND ARGS...\n");
    for (const ToolCommand& c : ToolCommands()) std::fprintf(stderr, "  quolm-tool %s %s\n", c.name, c.usage);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage();
        return 2;
    }
    for (const ToolCommand& c : ToolCommands()) {
        if (std::strcmp(c.name, argv[1]) == 0) {
            std::vector<std::string> args(argv + 2, argv + argc);
            return c.handler(args);
        }
    }
    std::fprintf(stderr, "quolm-tool: unknown command '%s'\n", argv[1]);
    PrintUsage();
    return 2;
}
