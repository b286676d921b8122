/*
 * Turns shader blobs into the GL stages of one ShaderProgram, then links them. Callers attach
 * stages one at a time with Attach and finish with Link. Each Attach translates a blob to GLSL
 * against the outputs of the previous non-pixel stage. It also adds that stage's binding counts to
 * the running totals, creates or widens one constant buffer per register slot, and appends the
 * stage's entries to the texture, storage and unordered-access tables. Programs given a source
 * recipe are kept in a process-wide set, so a reload can find them and swap in rebuilt stages with
 * TakeStagesFrom. Every failure goes through Fail.
 */
#include "device/ShaderProgram.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "base/Diagnostics.h"
#include "base/ResourceFailures.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GlInfoLog.h"
#include "device/GlStateShadow.h"
#include "device/ShaderBlob.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderPaths.h"

namespace {

// Any index other than the five drawing stages maps to the compute shader.
GLenum GlShaderType(int stage) {
    switch (stage) {
        case kVertexStage: return GL_VERTEX_SHADER;
        case kHullStage: return GL_TESS_CONTROL_SHADER;
        case kDomainStage: return GL_TESS_EVALUATION_SHADER;
        case kGeometryStage: return GL_GEOMETRY_SHADER;
        case kPixelStage: return GL_FRAGMENT_SHADER;
        default: return GL_COMPUTE_SHADER;
    }
}

// Never destroyed: programs held by statics may go after it at exit.
std::unordered_set<ShaderProgram*>& BuiltFromSource() {
    static auto* programs = new std::unordered_set<ShaderProgram*>;
    return *programs;
}

}  // namespace

// The returned pointers point into this recipe's strings, so they stay valid only while the recipe
// lives unchanged. An empty entry name leaves that stage null, which means the program has no such
// stage.
ShaderEntryPoints ShaderSourceRecipe::EntryPoints() const {
    ShaderEntryPoints points;
    const char** slots[kShaderStageCount] = {&points.vertex, &points.hull,  &points.domain,
                                             &points.geometry, &points.pixel, &points.compute};
    for (int stage = 0; stage < kShaderStageCount; ++stage)
        if (!entries[size_t(stage)].empty()) *slots[stage] = entries[size_t(stage)].c_str();
    return points;
}

// For example, a non-literal name "blur" gives "data//shaders//blur.hlsl".
std::string ShaderSourceRecipe::Path() const {
    return literal ? name : std::string(kShaderSourceFolder) + name + kShaderSourceExtension;
}

// A second call replaces the recipe. The set insert changes nothing for a program already listed.
void ShaderProgram::SetSourceRecipe(ShaderSourceRecipe recipe) {
    recipe_ = std::make_unique<ShaderSourceRecipe>(std::move(recipe));
    BuiltFromSource().insert(this);
}

// Returns a snapshot in unspecified order. Callers may create or destroy programs while walking it
// without invalidating the loop.
std::vector<ShaderProgram*> ShaderProgram::ProgramsBuiltFromSource() {
    return {BuiltFromSource().begin(), BuiltFromSource().end()};
}

// Members are swapped rather than moved, so this program's former GL shaders, GL program and
// constant buffers end up in rebuilt and are released by its destructor. recipe_ and instanced are
// not exchanged. This program therefore stays listed in the source set, and rebuilt, which has no
// recipe, never erases anything from it.
void ShaderProgram::TakeStagesFrom(ShaderProgram& rebuilt) {
    std::swap(glProgram, rebuilt.glProgram);
    std::swap(glPipeline, rebuilt.glPipeline);
    std::swap(stageMask, rebuilt.stageMask);
    std::swap(vertexInputMask, rebuilt.vertexInputMask);
    std::swap(constantBuffers, rebuilt.constantBuffers);
    std::swap(textureUnits, rebuilt.textureUnits);
    std::swap(storageBuffers, rebuilt.storageBuffers);
    std::swap(unorderedAccessBindings, rebuilt.unorderedAccessBindings);
    std::swap(shaders_, rebuilt.shaders_);
    std::swap(constantBufferObjects_, rebuilt.constantBufferObjects_);
    std::swap(reflections_, rebuilt.reflections_);
    std::swap(counters_, rebuilt.counters_);
    std::swap(previousOutputs_, rebuilt.previousOutputs_);
    std::swap(hasPreviousStage_, rebuilt.hasPreviousStage_);
    std::swap(hullModes_, rebuilt.hullModes_);
    std::swap(name_, rebuilt.name_);
}

// Only programs with a recipe were inserted into the set, so only they are erased. The draw
// context is told to forget the GL program before its name is deleted. Without an adapter that
// step is skipped.
ShaderProgram::~ShaderProgram() {
    if (recipe_) BuiltFromSource().erase(this);
    for (uint32_t& shader : shaders_) {
        if (shader) glDeleteShader(shader);
        shader = 0;
    }
    if (glProgram) {
        if (Adapter* adapter = CurrentAdapter()) adapter->GetDrawContext().ForgetProgram(glProgram);
        glDeleteProgram(glProgram);
        glProgram = 0;
    }
}

void ShaderProgram::SetName(const std::string& name) {
    name_ = name;
    for (auto& cb : constantBufferObjects_)
        if (cb) cb->SetProgramName(name);
}

// Always returns false, so callers can write return Fail(...). A trailing newline is added only if
// the text lacks one.
bool ShaderProgram::Fail(const std::string& name, const std::string& why) {
    std::string text = DisplayPath(name) + ": " + why;
    if (text.back() != '\n') text += '\n';
    SetLastCompileError(text);
    LogTextAt(LogLevel::Error, text.c_str());
    NoteResourceFailure();
    return false;
}

// stage comes from the blob. For a geometry blob, bit is 1 << kGeometryStage, and a second
// geometry blob is rejected.
bool ShaderProgram::Attach(const ShaderBlob& blob, const std::string& name) {
    const int stage = blob.stage;
    const uint32_t bit = 1u << stage;
    if (stageMask & bit) return Fail(name, std::string("a ") + StagePrefix(blob.stage) + " shader is already attached");
    // Tools that evaluate a project without a device (timeline, eval) reach operators that build
    // programs on first use; without a GL context that must fail, not call into a null context.
    if (!CurrentAdapter()) return Fail(name, "no graphics device");

    // Works on a copy of the counters, which already hold the earlier stages' totals. A failed
    // attach therefore leaves counters_ unchanged, and the copy is committed only after the
    // compile succeeds.
    ProgramBindingCounters counters = counters_;
    // Previous outputs are passed only once a vertex, hull, domain or geometry stage is attached.
    // Hull tessellation modes are passed only once a hull stage is attached, so that a domain
    // stage can match them.
    TranslateOutput translated =
        TranslateToGlsl(blob.code, blob.stage, hasPreviousStage_ ? &previousOutputs_ : nullptr, counters,
                        (stageMask & (1u << kHullStage)) ? &hullModes_ : nullptr);
    if (!translated.ok) return Fail(name, translated.messages);
    const TranslatedShader& shader = translated.shader;

    // Checked before any GL object exists, so rejecting here leaves nothing to clean up. A slot at
    // or past kConstantBufferSlots would index past constantBufferObjects_.
    for (const ConstantBufferInfo& cb : shader.reflection.constantBuffers) {
        if (cb.slot >= kConstantBufferSlots)
            return Fail(name, "constant buffer '" + cb.name + "' is at register b" + std::to_string(cb.slot) +
                                  "; a program has registers b0-b7");
    }
    if (counters.textureUnits > GlStateShadow::kTextureUnits || counters.imageUnits > GlStateShadow::kImageUnits ||
        counters.storageBuffers > GlStateShadow::kBufferBindings)
        return Fail(name, "the program uses more textures, images or buffers than the device binds");

    GLuint glShader = glCreateShader(GlShaderType(stage));
    const char* text = shader.glsl.c_str();
    glShaderSource(glShader, 1, &text, nullptr);
    glCompileShader(glShader);
    GLint ok = GL_FALSE;
    glGetShaderiv(glShader, GL_COMPILE_STATUS, &ok);
    // On a compile failure the GL shader is deleted and none of the program's state has yet
    // changed.
    if (!ok) {
        std::string log = ShaderInfoLog(glShader);
        glDeleteShader(glShader);
        return Fail(name, std::string("the translated ") + StagePrefix(blob.stage) + " shader does not compile:\n" + log);
    }

    // From here on the stage is committed. Every member is updated only after translation, the
    // limit checks and compilation have all passed.
    shaders_[stage] = glShader;
    stageMask |= bit;
    counters_ = counters;
    reflections_[stage] = shader.reflection;
    if (stage == kVertexStage) vertexInputMask = shader.vertexInputMask;
    if (stage == kHullStage) hullModes_ = shader.tessellation;
    // Pixel and compute outputs feed no later stage, so they do not replace the outputs the next
    // stage reads.
    if (stage != kPixelStage && stage != kComputeStage) {
        previousOutputs_ = shader.outputs;
        hasPreviousStage_ = true;
    }

    // A buffer declared by several stages stays one object. It keeps the first stage's variable
    // table, gains each later stage's bit and grows to the largest declared size.
    for (const ConstantBufferInfo& cb : shader.reflection.constantBuffers) {
        std::unique_ptr<ConstantBuffer>& slot = constantBufferObjects_[cb.slot];
        if (slot) {
            // Shared with an earlier stage: its variable table stands.
            slot->AddStages(bit);
            slot->GrowTo(cb.size);
        } else {
            slot = std::make_unique<ConstantBuffer>(cb.slot, cb.size, bit);
            slot->SetProgramName(name_.empty() ? name : name_);
            for (const ShaderVariableInfo& v : cb.variables) slot->AddVariable(v.name, v.offset, v.size);
        }
        // Rewritten on every attach, so the entry carries the buffer's combined stage mask.
        constantBuffers[cb.slot] = {slot->GlName(), slot->StageMask()};
    }

    for (const CombinedSamplerBinding& b : shader.samplerBindings)
        textureUnits.push_back({static_cast<uint8_t>(stage), static_cast<uint8_t>(b.textureSlot),
                                static_cast<int16_t>(b.samplerSlot), static_cast<uint16_t>(b.unit)});
    // Blocks that come from shader resources go to storageBuffers. Blocks that come from
    // unordered-access views go to unorderedAccessBindings with counter binding -1, which means no
    // counter yet.
    for (const StorageBlockBinding& b : shader.storageBlockBindings) {
        if (b.source == StorageBufferSource::ShaderResource) {
            storageBuffers.push_back(
                {static_cast<uint8_t>(stage), static_cast<uint8_t>(b.slot), static_cast<uint16_t>(b.binding)});
        } else if (b.source == StorageBufferSource::UnorderedAccess) {
            unorderedAccessBindings.push_back({static_cast<uint8_t>(b.slot), static_cast<uint16_t>(b.binding), -1});
        }
    }
    // Runs as a second pass, so a counter block finds its view wherever it appears in the list. It
    // matches by slot against every view entry, including entries from earlier stages.
    for (const StorageBlockBinding& b : shader.storageBlockBindings) {
        if (b.source != StorageBufferSource::Counter) continue;
        for (UnorderedAccessBinding& u : unorderedAccessBindings)
            if (u.slot == b.slot) u.counterBinding = static_cast<int16_t>(b.binding);
    }
    // Image views also become unordered-access entries, holding their image unit in the binding
    // field and no counter.
    for (const ImageBinding& b : shader.imageBindings)
        unorderedAccessBindings.push_back({static_cast<uint8_t>(b.slot), static_cast<uint16_t>(b.unit), -1});
    return true;
}

// Needs at least one attached stage. Relinking first deletes the existing GL program, so if the
// new link fails, the program is left unlinked with glProgram at 0.
bool ShaderProgram::Link(const std::string& name) {
    if (!stageMask) return Fail(name, "no stage to link");
    if (glProgram) {
        if (Adapter* adapter = CurrentAdapter()) adapter->GetDrawContext().ForgetProgram(glProgram);
        glDeleteProgram(glProgram);
        glProgram = 0;
    }
    GLuint program = glCreateProgram();
    for (uint32_t shader : shaders_)
        if (shader) glAttachShader(program, shader);
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    // Stages are detached whether or not the link worked. shaders_ keeps them, so the program can
    // be linked again later.
    for (uint32_t shader : shaders_)
        if (shader) glDetachShader(program, shader);
    if (!ok) {
        std::string log = ProgramInfoLog(program);
        glDeleteProgram(program);
        return Fail(name, "the stages do not link:\n" + log);
    }
    glProgram = program;
    return true;
}
