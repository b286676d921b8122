#pragma once
#include <cstdio>
#include <string>
#include <vector>

// Each subcommand of quolm-tool lives in its own file and registers itself here.
struct ToolCommand {
    using Handler = int (*)(const std::vector<std::string>& args);
    const char* name;
    const char* usage;        // the arguments after the command's name
    const char* description;  // one line
    const char* options;      // one "  --option ARG   what it does" line each, or ""
    Handler handler;
};

void RegisterToolCommand(const ToolCommand& command);
const std::vector<ToolCommand>& ToolCommands();
const ToolCommand* FindToolCommand(const std::string& name);

// "usage: quolm-tool NAME USAGE", the description and the options.
void PrintToolCommandHelp(const ToolCommand& command, std::FILE* to);
// For a command given wrong arguments: what is wrong, then its help, on standard error; returns 2.
int ToolUsageError(const char* name, const std::string& problem);

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(const ToolCommand& command) { RegisterToolCommand(command); }
};
