#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "device/ShaderBlob.h"

// Compiles HLSL to a blob without caching it. The compiler's text (errors and warnings) replaces
// the last compile error and is logged, whether or not compilation failed. sourcePath is the file
// the text came from, for #include; empty resolves includes from the working directory.
std::unique_ptr<ShaderBlob> CompileShaderSource(ShaderStage stage, std::string_view target, std::string_view source,
                                                const std::string& entryPoint, const std::string& sourcePath = {});

// The process-wide blob cache, keyed by name or path + entry point ("prefilter_pbr" + "mainVS").

// The cached blob for key, unless force is set: then it is dropped and the source compiled again
// with target stage prefix + "_5_0". Null when compilation fails.
const ShaderBlob* GetShaderStageFromSource(ShaderStage stage, const std::string& key, std::string_view source,
                                           const std::string& entryPoint, bool force,
                                           const std::string& sourcePath = {});

// The cached blob for key, else the file ("data//binShaders//" unless literal) + key + the stage's
// suffix read whole. Null when the file is missing.
const ShaderBlob* GetShaderStageFromBinary(ShaderStage stage, const std::string& key, bool literal);

// The text of the last compile that produced any, or of the last program that failed to attach.
const std::string& LastCompileError();
void SetLastCompileError(std::string text);

size_t ShaderBlobCacheSize();
// Shutdown: releases every cached blob.
void ClearShaderBlobCache();
