#pragma once
#include <memory>
#include <string>

#include "device/ShaderProgram.h"

// Builds programs from HLSL under "data//shaders//" (compiled at run time) or from SPIR-V under
// "data//binShaders//" (binary shader mode). Stages are built in the order vertex, hull and domain
// (only as a pair), geometry, pixel; a compute entry builds the compute stage alone. The first
// stage that fails ends the build.

// Source file = name if literal, else "data//shaders//" + name + ".hlsl"; blob keys are name + entry.
bool BuildProgramFromSource(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program,
                            bool force, bool literal);
// The same with preamble put before the file's text and variant appended to the name in the
// log and in the blob keys, so that the variant's stages are cached apart.
bool BuildProgramVariantFromSource(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program,
                                   bool force, bool literal, const std::string& preamble,
                                   const std::string& variant);
// Files (literal ? "" : "data//binShaders//") + name + entry + stage suffix; no log line.
bool BuildProgramFromBinary(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program,
                            bool literal);

// A built-in pass's program by bare name: from the binary folder in binary shader mode, else
// recompiled from source.
bool BuildBuiltInProgram(const std::string& name, const ShaderEntryPoints& entries, ShaderProgram& program);

// The binary-mode name of an operator's shader path: separators become single backslashes, the
// extension goes, and the leading "data\shaders" becomes "data\binShaders"
// ("data/shaders/transparency.hlsl" -> "data\binShaders\transparency").
std::string BinaryShaderName(const std::string& path);

// The operator entry: builds a new program from the path (in binary shader mode from its binary
// name). On success the previous program is replaced; on failure it is kept, so the operator goes
// on drawing with its last good shader, and the reason stays in LastCompileError(). An empty path
// does nothing and fails.
bool LoadProgramByPath(const std::string& path, const ShaderEntryPoints& entries,
                       std::unique_ptr<ShaderProgram>& program);

// Builds program.instanced from the same path with GBUFFER_INSTANCED defined (in binary shader
// mode from the binary name + "Instanced"), taking program's render state; on failure program
// has no instanced variant and the reason stays in LastCompileError().
bool LoadInstancedVariantByPath(const std::string& path, const ShaderEntryPoints& entries, ShaderProgram& program);
