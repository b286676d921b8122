#pragma once
// Which text inputs of which operator types name files, and how the player reads each, so that a
// production's files can be checked without playing it.
#include <array>
#include <vector>

#include "device/ShaderProgram.h"

enum class OperatorFileKind {
    Shader,           // HLSL built by path with the entry points below
    Texture,          // a texture path taken literally
    Mesh,             // a mesh file for the importer
    LightWave,        // an LWO2 object
    MarkedRecording,  // a depth recording of 16-bit marked frames
    RawRecording,     // a depth recording of raw 8-bit frames
    Unused,           // declared but not read by this player
};

struct OperatorFileInput {
    const char* type;
    const char* input;
    OperatorFileKind kind;
    // Shader: the fixed entry point per stage, or the text input that names it.
    ShaderEntryPoints entries{};
    std::array<const char*, kShaderStageCount> entryInputs{};
    // The path the operator uses when the input is empty; null when it then reads nothing.
    const char* whenEmpty = nullptr;
    // An empty path leaves the operator without anything to draw (the player logs it).
    bool required = false;
    // When set, the file is read only while this choice input holds onlyWhenChoice.
    const char* onlyWhenInput = nullptr;
    int onlyWhenChoice = 0;
};

const std::vector<OperatorFileInput>& OperatorFileInputs();
