#pragma once
#include <string>
#include <vector>

// Builds again, from their changed HLSL files, the programs that live on: a program whose file
// changed, or whose file includes a changed file (by its name appearing in the source), is
// compiled anew and takes the new stages in place, so its owner draws with it from the next draw.
// A program that fails keeps its last good stages.
struct ShaderRebuild {
    int rebuilt = 0;
    int failed = 0;
    // Per changed shader file that some program failed to build from: the file and the
    // compiler's text (file:line and message). Files whose programs all built are listed with
    // an empty message, so that an error shown for them can be taken down.
    std::vector<std::pair<std::string, std::string>> results;
};

// changedFiles: paths as the file system names them (relative to the working directory or
// absolute); files that are not .hlsl/.hlsli sources are ignored.
ShaderRebuild RebuildProgramsFromChangedFiles(const std::vector<std::string>& changedFiles);

// True for the extensions shader sources and their includes have.
bool IsShaderSourceFile(const std::string& path);
