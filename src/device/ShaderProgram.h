#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "device/ConstantBuffer.h"
#include "device/ProgramBindings.h"
#include "platform/GlslTranslator.h"
#include "platform/ShaderReflection.h"

struct ShaderBlob;

// The entry-point function of each stage, or null when the program has no such stage.
struct ShaderEntryPoints {
    const char* vertex = nullptr;
    const char* hull = nullptr;
    const char* domain = nullptr;
    const char* geometry = nullptr;
    const char* pixel = nullptr;
    const char* compute = nullptr;

    const char* ForStage(int stage) const {
        const char* const entries[kShaderStageCount] = {vertex, hull, domain, geometry, pixel, compute};
        return entries[stage];
    }
};

// How a program was built from HLSL source, kept so that the program can be built again when one
// of its files changes (see ShaderReload.h). Entry names are copied: an operator's text inputs
// may name them.
struct ShaderSourceRecipe {
    std::string name;
    bool literal = false;
    std::string preamble;
    std::string variant;
    std::array<std::string, kShaderStageCount> entries;

    ShaderEntryPoints EntryPoints() const;
    // The file the source is read from.
    std::string Path() const;
};

// The stages of one pass or operator linked into a GL program, the constant buffers reflection
// found in them (one per register b0-b7, shared by the stages that declare it) and the tables of
// textures, samplers and unordered-access views the pass fills before drawing.
class ShaderProgram : public ProgramBindings {
public:
    ShaderProgram() = default;
    ~ShaderProgram();
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    // Translates the blob for this program, creates the stage's GL shader and reflects its
    // constant buffers. Stages are attached in pipeline order, each reading the previous stage's
    // outputs by semantic. On failure the reason is logged and kept as the last compile error.
    bool Attach(const ShaderBlob& blob, const std::string& name);
    // Links the attached stages; only then can the program draw or dispatch.
    bool Link(const std::string& name);
    bool Linked() const { return glProgram != 0; }
    // What identifies the program in its constant buffers' reports (file and entry points); set
    // before attaching, or the file name passed to Attach stands in.
    void SetName(const std::string& name);

    // The same source built for instanced draws, when its owner made one
    // (LoadInstancedVariantByPath); the G-buffer pass draws instanced meshes with it while this
    // program is the current one.
    std::unique_ptr<ShaderProgram> instanced;

    ConstantBuffer* GetConstantBuffer(int slot) const {
        return slot >= 0 && slot < kConstantBufferSlots ? constantBufferObjects_[slot].get() : nullptr;
    }
    const ShaderReflection& Reflection(int stage) const { return reflections_[stage]; }
    bool HasStage(int stage) const { return (stageMask & (1u << stage)) != 0; }

    // Remembers how this program was built from source; every program with a recipe is listed by
    // ProgramsBuiltFromSource until it is destroyed.
    void SetSourceRecipe(ShaderSourceRecipe recipe);
    const ShaderSourceRecipe* SourceRecipe() const { return recipe_.get(); }
    static std::vector<ShaderProgram*> ProgramsBuiltFromSource();
    // Takes rebuilt's linked stages, reflection and constant buffers and gives it this program's
    // (which go with it). What the owner set stays: render state, instanced variant and the
    // resource, sampler and unordered-access tables.
    void TakeStagesFrom(ShaderProgram& rebuilt);

private:
    bool Fail(const std::string& name, const std::string& why);

    std::array<uint32_t, kShaderStageCount> shaders_{};
    std::array<std::unique_ptr<ConstantBuffer>, kConstantBufferSlots> constantBufferObjects_;
    std::array<ShaderReflection, kShaderStageCount> reflections_;
    ProgramBindingCounters counters_;
    std::vector<StageInterfaceVariable> previousOutputs_;
    bool hasPreviousStage_ = false;
    TessellationModes hullModes_;
    std::string name_;
    std::unique_ptr<ShaderSourceRecipe> recipe_;
};
