#pragma once
#include <string>
#include <vector>

#include "device/ShaderProgram.h"

// Every program the engine builds by name or by a default operator path, with its entry points,
// so that the offline compiler can write each stage's binary file. Passes register theirs with a
// static ShaderProgramRegistrar next to the code that builds them.
struct ShaderManifestEntry {
    std::string name;  // a built-in name ("prefilter_pbr") or a source path ("data/shaders/x.hlsl")
    ShaderEntryPoints entries;
};

void RegisterShaderProgram(const ShaderManifestEntry& entry);
const std::vector<ShaderManifestEntry>& RegisteredShaderPrograms();

struct ShaderProgramRegistrar {
    ShaderProgramRegistrar(const char* name, const ShaderEntryPoints& entries) { RegisterShaderProgram({name, entries}); }
};
