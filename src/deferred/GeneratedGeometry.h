#pragma once
// Geometry that operators' own shaders generate without vertex buffers, and the programs they
// build from shader files named in the production.
#include <cstdint>
#include <memory>
#include <string>

class ShaderProgram;
struct RenderContext;
struct ShaderEntryPoints;

// Builds an operator's program from a shader file; logs why when it fails (once per call) and what
// the operator does without it.
bool BuildOperatorProgram(const char* type, const std::string& path, const ShaderEntryPoints& entries,
                          std::unique_ptr<ShaderProgram>& program, const char* without = "drawing nothing");
// Draws vertexCount vertices of the given topology without vertex buffers into the G-buffer.
void DrawGeneratedVertices(RenderContext& ctx, ShaderProgram& program, uint32_t vertexCount, uint32_t topology);
