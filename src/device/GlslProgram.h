#pragma once
#include <initializer_list>
#include <memory>
#include <string>

#include "device/MeshBuffers.h"
#include "device/ProgramBindings.h"

// A program linked from GLSL 4.50 text, for the device layer's own checks and tools; production
// shaders are HLSL programs. Slots map one to one: a pass fills the tables, and the caller states
// which GL unit or binding each table entry feeds.
class GlslProgram : public ProgramBindings {
public:
    ~GlslProgram();
    uint32_t separateStages[2] = {};  // stage programs of a pipeline
};

// Vertex and pixel stages; null with the compiler's or linker's text on failure.
std::unique_ptr<GlslProgram> BuildGlslProgram(const char* vertexSource, const char* pixelSource, std::string& error);
// The same stages as separable programs in a program pipeline.
std::unique_ptr<GlslProgram> BuildGlslPipeline(const char* vertexSource, const char* pixelSource, std::string& error);
std::unique_ptr<GlslProgram> BuildGlslComputeProgram(const char* computeSource, std::string& error);

// One float vertex attribute: location, input slot, component count, byte offset in the slot.
struct FloatAttribute {
    uint32_t location;
    uint32_t slot;
    uint32_t components;
    uint32_t offset;
    bool perInstance = false;
};

// A vertex input made directly from attribute descriptions.
class AttributeVertexInput : public VertexInput {
public:
    explicit AttributeVertexInput(std::initializer_list<FloatAttribute> attributes);
    ~AttributeVertexInput();
    AttributeVertexInput(const AttributeVertexInput&) = delete;
    AttributeVertexInput& operator=(const AttributeVertexInput&) = delete;
};
