#pragma once

// True when programs load precompiled SPIR-V from data/binShaders instead of compiling HLSL.
// Set once at start-up, read by the shader builders.
bool BinaryShaderMode();
void SetBinaryShaderMode(bool enabled);
