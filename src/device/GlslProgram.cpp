/*
 * Compiles GLSL text into GL programs, either one linked program or separable per-stage programs
 * gathered in a program pipeline, and builds vertex array objects from float attribute
 * descriptions. Each builder returns null on failure and leaves the compiler's or linker's log in
 * the error string, and stageMask records which stages the result covers. Both destructors first
 * tell the current adapter's draw context to forget the GL name, so its shadowed bindings never
 * keep a deleted object, and then delete it. With no current adapter they only delete.
 */
#include "device/GlslProgram.h"

#include <epoxy/gl.h>

#include <algorithm>

#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GlInfoLog.h"

namespace {

// Returns 0 on failure and deletes the failed shader itself, so callers only clean up the stages
// that did compile.
GLuint CompileStage(GLenum type, const char* source, std::string& error) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = ShaderInfoLog(shader);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Takes ownership of the shaders. They are detached and deleted right after linking, whether or
// not the link worked, because the program object no longer needs them.
std::unique_ptr<GlslProgram> Link(std::initializer_list<GLuint> shaders, uint32_t stageMask, std::string& error) {
    GLuint program = glCreateProgram();
    for (GLuint s : shaders) glAttachShader(program, s);
    glLinkProgram(program);
    for (GLuint s : shaders) {
        glDetachShader(program, s);
        glDeleteShader(s);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = ProgramInfoLog(program);
        glDeleteProgram(program);
        return nullptr;
    }
    auto result = std::make_unique<GlslProgram>();
    result->glProgram = program;
    result->stageMask = stageMask;
    return result;
}

}  // namespace

GlslProgram::~GlslProgram() {
    Adapter* adapter = CurrentAdapter();
    // A pipeline result has no glProgram, only a pipeline and stage programs, so each part is
    // checked for zero on its own.
    if (glPipeline) {
        if (adapter) adapter->GetDrawContext().ForgetPipeline(glPipeline);
        glDeleteProgramPipelines(1, &glPipeline);
    }
    for (uint32_t stage : separateStages) {
        if (stage) glDeleteProgram(stage);
    }
    if (!glProgram) return;
    if (adapter) adapter->GetDrawContext().ForgetProgram(glProgram);
    glDeleteProgram(glProgram);
}

std::unique_ptr<GlslProgram> BuildGlslProgram(const char* vertexSource, const char* pixelSource, std::string& error) {
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource, error);
    if (!vs) return nullptr;
    GLuint ps = CompileStage(GL_FRAGMENT_SHADER, pixelSource, error);
    // The vertex shader already compiled but never reached Link, so it has to be deleted here.
    if (!ps) {
        glDeleteShader(vs);
        return nullptr;
    }
    return Link({vs, ps}, (1u << kVertexStage) | (1u << kPixelStage), error);
}

std::unique_ptr<GlslProgram> BuildGlslPipeline(const char* vertexSource, const char* pixelSource, std::string& error) {
    auto result = std::make_unique<GlslProgram>();
    const GLenum types[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLbitfield bits[2] = {GL_VERTEX_SHADER_BIT, GL_FRAGMENT_SHADER_BIT};
    const char* sources[2] = {vertexSource, pixelSource};
    // On a failed stage, returning null destroys result. Its destructor then deletes the pipeline
    // and every stage program stored so far, including the failed one, because the program is
    // stored before it is checked.
    glCreateProgramPipelines(1, &result->glPipeline);
    for (int i = 0; i < 2; ++i) {
        GLuint program = glCreateShaderProgramv(types[i], 1, &sources[i]);
        result->separateStages[i] = program;
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            error = ProgramInfoLog(program);
            return nullptr;
        }
        glUseProgramStages(result->glPipeline, bits[i], program);
    }
    result->stageMask = (1u << kVertexStage) | (1u << kPixelStage);
    return result;
}

std::unique_ptr<GlslProgram> BuildGlslComputeProgram(const char* computeSource, std::string& error) {
    GLuint cs = CompileStage(GL_COMPUTE_SHADER, computeSource, error);
    if (!cs) return nullptr;
    return Link({cs}, 1u << kComputeStage, error);
}

// The stride of a slot grows to the end of its furthest attribute. For example, 3 floats at offset
// 0 and 2 floats at offset 12 give 12 + 2*4 = 20 bytes. The divisor is set per slot, so the last
// attribute listed for a slot decides whether that slot steps per instance.
AttributeVertexInput::AttributeVertexInput(std::initializer_list<FloatAttribute> attributes) {
    glCreateVertexArrays(1, &vertexArray);
    for (const FloatAttribute& a : attributes) {
        glEnableVertexArrayAttrib(vertexArray, a.location);
        glVertexArrayAttribFormat(vertexArray, a.location, static_cast<GLint>(a.components), GL_FLOAT, GL_FALSE,
                                  a.offset);
        glVertexArrayAttribBinding(vertexArray, a.location, a.slot);
        glVertexArrayBindingDivisor(vertexArray, a.slot, a.perInstance ? 1 : 0);
        strides[a.slot] = std::max(strides[a.slot], a.offset + a.components * 4);
    }
}

AttributeVertexInput::~AttributeVertexInput() {
    if (!vertexArray) return;
    if (Adapter* adapter = CurrentAdapter()) adapter->GetDrawContext().ForgetVertexArray(vertexArray);
    glDeleteVertexArrays(1, &vertexArray);
}
