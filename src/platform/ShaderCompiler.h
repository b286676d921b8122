#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ShaderStage.h"

// HLSL (shader model 5) to SPIR-V: glslang's HLSL front end, then the optimizer's legalisation
// passes, then a trial translation to GLSL so that anything the GL side cannot express fails here,
// with the compiler's text, instead of when a program is attached.
struct ShaderCompileOutput {
    std::vector<uint32_t> spirv;  // empty when compilation failed
    std::string messages;         // errors and warnings; empty when there were none
    bool Succeeded() const { return !spirv.empty(); }
};

// target: "vs_5_0" ... "cs_5_0" (any "_x_y" model is accepted). sourcePath names the file the text
// came from: #include "x" looks next to the including file first, then in the working directory,
// the folder of sourcePath, data/shaders and includeDirs, then in the same places ignoring case.
// The HLSL front end can crash or loop on malformed text, so it runs in a child process; a crash
// or a run over 30 seconds is reported as a compile error.
ShaderCompileOutput CompileHlsl(std::string_view source, std::string_view target, const std::string& entryPoint,
                                const std::string& sourcePath = {}, const std::vector<std::string>& includeDirs = {});

// The same work in this process, for fuzzing the front end.
ShaderCompileOutput CompileHlslInProcess(std::string_view source, std::string_view target,
                                         const std::string& entryPoint, const std::string& sourcePath = {},
                                         const std::vector<std::string>& includeDirs = {});
