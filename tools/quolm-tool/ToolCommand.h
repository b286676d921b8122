#pragma once
#include <string>
#include <vector>

// Each subcommand of quolm-tool lives in its own file and registers itself here.
struct ToolCommand {
    using Handler = int (*)(const std::vector<std::string>& args);
    const char* name;
    const char* usage;
    Handler handler;
};

void RegisterToolCommand(const ToolCommand& command);
const std::vector<ToolCommand>& ToolCommands();

struct ToolCommandRegistrar {
    explicit ToolCommandRegistrar(const ToolCommand& command) { RegisterToolCommand(command); }
};
