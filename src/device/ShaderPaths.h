#pragma once

// Where HLSL sources and precompiled SPIR-V live, with the doubled separators the file names have
// always had (the file system accepts them).
inline constexpr const char* kShaderSourceFolder = "data//shaders//";
inline constexpr const char* kShaderBinaryFolder = "data//binShaders//";
inline constexpr const char* kShaderSourceExtension = ".hlsl";

#include <string>

// Paths stored by productions may use backslashes; on this platform those are separators too.
inline std::string PlatformPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
