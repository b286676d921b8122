/*
 * Dispatches quolm-tool subcommands. Each command file defines a ToolCommandRegistrar at namespace
 * scope whose constructor appends its ToolCommand to a shared list during static initialization,
 * before main runs. main then handles the overview, help and version forms, finds the named
 * command, and passes it the remaining arguments. Usage errors exit with 2, and a command's own
 * handler decides its exit code.
 */
#include <cstdio>
#include <cstring>

#include "ToolCommand.h"

// const_cast is needed because ToolCommands exposes the list read-only. Duplicates are not
// checked, so FindToolCommand returns the first command registered under a name.
void RegisterToolCommand(const ToolCommand& command) {
    const_cast<std::vector<ToolCommand>&>(ToolCommands()).push_back(command);
}

const std::vector<ToolCommand>& ToolCommands() {
    // A function-local static is built on first use, so registrars in other files can append to it
    // whatever order their static initializers run in.
    static std::vector<ToolCommand> commands;
    return commands;
}

const ToolCommand* FindToolCommand(const std::string& name) {
    for (const ToolCommand& c : ToolCommands())
        if (name == c.name) return &c;
    return nullptr;
}

void PrintToolCommandHelp(const ToolCommand& command, std::FILE* to) {
    std::fprintf(to, "usage: quolm-tool %s %s\n\n%s\n", command.name, command.usage, command.description);
    // The options section appears only when the options string is non-empty; each option line
    // carries its own newline.
    if (*command.options) std::fprintf(to, "\noptions:\n%s", command.options);
}

int ToolUsageError(const char* name, const std::string& problem) {
    // An empty problem prints just the command's help.
    if (!problem.empty()) std::fprintf(stderr, "%s: %s\n", name, problem.c_str());
    if (const ToolCommand* command = FindToolCommand(name)) PrintToolCommandHelp(*command, stderr);
    return 2;
}

namespace {

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

void PrintOverview(std::FILE* to) {
    std::fprintf(to,
                 "usage: quolm-tool COMMAND [ARGS...]\n"
                 "       quolm-tool help [COMMAND] | --help | --version\n\n"
                 "commands:\n");
    for (const ToolCommand& c : ToolCommands()) std::fprintf(to, "  %-10s %s\n", c.name, c.description);
    std::fprintf(to, "\n'quolm-tool COMMAND --help' shows a command's arguments and options.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintOverview(stderr);
        return 2;
    }
    const std::string first = argv[1];
    // "--help", "-h" and a bare "help" print the overview on standard output and return 0, and so
    // does "--help foo". Only "help foo" looks up foo, printing its help or an unknown-command
    // error with 2.
    if (IsHelp(first) || first == "help") {
        if (argc == 2 || first != "help") {
            PrintOverview(stdout);
            return 0;
        }
        if (const ToolCommand* command = FindToolCommand(argv[2])) {
            PrintToolCommandHelp(*command, stdout);
            return 0;
        }
        std::fprintf(stderr, "quolm-tool: unknown command '%s'\n", argv[2]);
        PrintOverview(stderr);
        return 2;
    }
    if (first == "--version") {
        std::printf("quolm-tool %s\n", QUOLM_VERSION);
        return 0;
    }
    if (const ToolCommand* command = FindToolCommand(first)) {
        std::vector<std::string> args(argv + 2, argv + argc);
        // A "--help" or "-h" anywhere in a command's arguments shows its help instead of running
        // it, even where it would be an option's value.
        for (const std::string& a : args) {
            if (IsHelp(a)) {
                PrintToolCommandHelp(*command, stdout);
                return 0;
            }
        }
        return command->handler(args);
    }
    std::fprintf(stderr, "quolm-tool: unknown command '%s'\n", argv[1]);
    PrintOverview(stderr);
    return 2;
}
