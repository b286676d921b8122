#pragma once
// Every shader stage the engine builds: the programs passes register by name or path with their
// entry points, and each other source file with the conventional entry names (mainVS ... mainCS)
// it defines. The offline compiler writes them all; the production check compiles them all.
#include <filesystem>
#include <map>
#include <set>
#include <string>

struct EngineShaderJob {
    std::filesystem::path source;
    std::filesystem::path outputBase;  // the entry point and the stage suffix are appended
    std::set<std::pair<int, std::string>> stages;  // (ShaderStage, entry point)
};

// By source file; sourceRoot is the HLSL folder, out the binary folder the output names are under.
std::map<std::filesystem::path, EngineShaderJob> CollectEngineShaders(const std::filesystem::path& sourceRoot,
                                                                      const std::filesystem::path& out);
std::string ReadShaderText(const std::filesystem::path& path, bool& ok);
