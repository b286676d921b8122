/*
 * Keeps a CPU-side copy of GL context state and issues a GL call only when a requested value
 * differs from that copy, counting issued calls in calls_. The constructor forces GL and the copy
 * into the same starting state, so it runs with the context current. ApplyRenderState compares a
 * RenderState first by address and then by value before touching individual settings.
 * PrepareForClear and the Forget methods keep the copy truthful when clears change state or
 * deleted GL names may be reused.
 */
#include "device/GlStateShadow.h"

#include <epoxy/gl.h>

namespace {
// Computed once from the GL version (46 meaning 4.6) or either clamp extension, then cached in a
// function-local static.
bool HasPolygonOffsetClamp() {
    static const bool has = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_polygon_offset_clamp") ||
                            epoxy_has_gl_extension("GL_EXT_polygon_offset_clamp");
    return has;
}
}  // namespace

GlStateShadow::GlStateShadow() {
    // Put GL into a known state matching the shadow instead of trusting driver defaults.
    gl_.cullFace = GL_BACK;
    gl_.polygonMode = GL_FILL;
    gl_.depthFunc = GL_LESS;
    gl_.depthWrite = true;
    gl_.stencilReadMask = gl_.stencilWriteMask = 0xFF;
    gl_.front = gl_.back = {GL_KEEP, GL_KEEP, GL_KEEP, GL_ALWAYS};
    for (GlBlendTarget& t : gl_.targets) {
        t = {false, GL_ONE, GL_ZERO, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD, 0xF};
    }
    glDisable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Direct3D's clockwise front faces; the upper-left clip origin leaves the winding as seen on screen.
    glFrontFace(GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(0, 0);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glDisable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 0, 0xFF);
    glStencilMaskSeparate(GL_FRONT_AND_BACK, 0xFF);
    glStencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    for (int i = 0; i < 5; ++i) {
        glDisablei(GL_BLEND, i);
        glBlendFuncSeparatei(i, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
        glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
        glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // Direct3D draws with blend factor 1,1,1,1 and no depth clamping.
    glBlendColor(1, 1, 1, 1);
    glDisable(GL_DEPTH_CLAMP);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // Writes and clears of sRGB targets encode, as through a Direct3D sRGB target view.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glPatchParameteri(GL_PATCH_VERTICES, 3);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, 0, 0);
    glScissor(0, 0, 0, 0);
}

// An unchanged capability costs no GL call. The shadow is updated together with the call, so both
// agree afterwards.
void GlStateShadow::Set(bool& shadow, bool value, uint32_t capability) {
    if (shadow == value) return;
    shadow = value;
    ++calls_;
    if (value) {
        glEnable(capability);
    } else {
        glDisable(capability);
    }
}

// Blend functions and equations are sent only while blending is enabled for the target, so a
// disabled target keeps its old functions in both GL and the shadow. The write mask is sent in
// either case.
void GlStateShadow::ApplyBlendTarget(int index, const GlBlendTarget& t) {
    GlBlendTarget& s = gl_.targets[index];
    if (s.enable != t.enable) {
        ++calls_;
        if (t.enable) {
            glEnablei(GL_BLEND, index);
        } else {
            glDisablei(GL_BLEND, index);
        }
        s.enable = t.enable;
    }
    if (t.enable && (s.sourceColor != t.sourceColor || s.destColor != t.destColor || s.sourceAlpha != t.sourceAlpha ||
                     s.destAlpha != t.destAlpha)) {
        ++calls_;
        glBlendFuncSeparatei(index, t.sourceColor, t.destColor, t.sourceAlpha, t.destAlpha);
        s.sourceColor = t.sourceColor;
        s.destColor = t.destColor;
        s.sourceAlpha = t.sourceAlpha;
        s.destAlpha = t.destAlpha;
    }
    if (t.enable && (s.opColor != t.opColor || s.opAlpha != t.opAlpha)) {
        ++calls_;
        glBlendEquationSeparatei(index, t.opColor, t.opAlpha);
        s.opColor = t.opColor;
        s.opAlpha = t.opAlpha;
    }
    if (s.writeMask != t.writeMask) {
        ++calls_;
        // Bit 0 is red, bit 1 green, bit 2 blue and bit 3 alpha, so 0x7 writes colour but not
        // alpha.
        glColorMaski(index, t.writeMask & 1, (t.writeMask >> 1) & 1, (t.writeMask >> 2) & 1, (t.writeMask >> 3) & 1);
        s.writeMask = t.writeMask;
    }
}

// The address is recorded before the value test, so a repeat of the same state object returns at
// the first check. A different object that matches the shadow as a whole costs one comparison and
// no GL calls.
void GlStateShadow::ApplyRenderState(const RenderState& state) {
    if (lastState_ == &state) return;
    lastState_ = &state;
    const GlRenderState& t = state.Gl();
    if (gl_ == t) return;

    Set(gl_.cull, t.cull, GL_CULL_FACE);
    // The cull face is sent only while culling is on, so the shadow keeps the face last actually
    // sent.
    if (t.cull && gl_.cullFace != t.cullFace) {
        ++calls_;
        glCullFace(t.cullFace);
        gl_.cullFace = t.cullFace;
    }
    if (gl_.polygonMode != t.polygonMode) {
        ++calls_;
        glPolygonMode(GL_FRONT_AND_BACK, t.polygonMode);
        gl_.polygonMode = t.polygonMode;
    }
    Set(gl_.scissor, t.scissor, GL_SCISSOR_TEST);
    Set(gl_.multisample, t.multisample, GL_MULTISAMPLE);
    Set(gl_.lineSmooth, t.lineSmooth, GL_LINE_SMOOTH);
    // One flag drives both the fill and the line offsets, hence two counted calls.
    if (gl_.polygonOffset != t.polygonOffset) {
        calls_ += 2;
        if (t.polygonOffset) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
        gl_.polygonOffset = t.polygonOffset;
    }
    if (t.polygonOffset &&
        (gl_.offsetUnits != t.offsetUnits || gl_.offsetFactor != t.offsetFactor || gl_.offsetClamp != t.offsetClamp)) {
        ++calls_;
        // Without the clamp entry point, the clamp value is not sent to GL.
        if (HasPolygonOffsetClamp()) {
            glPolygonOffsetClamp(t.offsetFactor, t.offsetUnits, t.offsetClamp);
        } else {
            glPolygonOffset(t.offsetFactor, t.offsetUnits);
        }
        gl_.offsetUnits = t.offsetUnits;
        gl_.offsetFactor = t.offsetFactor;
        gl_.offsetClamp = t.offsetClamp;
    }

    Set(gl_.depthTest, t.depthTest, GL_DEPTH_TEST);
    if (gl_.depthWrite != t.depthWrite) {
        ++calls_;
        glDepthMask(t.depthWrite ? GL_TRUE : GL_FALSE);
        gl_.depthWrite = t.depthWrite;
    }
    // As with the cull face, the depth function is sent only while depth testing is enabled.
    if (t.depthTest && gl_.depthFunc != t.depthFunc) {
        ++calls_;
        glDepthFunc(t.depthFunc);
        gl_.depthFunc = t.depthFunc;
    }
    Set(gl_.stencil, t.stencil, GL_STENCIL_TEST);
    if (t.stencil) {
        // Both faces share the reference and read mask, so a change in either one forces both face
        // calls. They are stored only after both comparisons; storing them earlier would hide the
        // change from the back-face check.
        if (gl_.front.func != t.front.func || gl_.stencilRef != t.stencilRef ||
            gl_.stencilReadMask != t.stencilReadMask) {
            ++calls_;
            glStencilFuncSeparate(GL_FRONT, t.front.func, static_cast<GLint>(t.stencilRef), t.stencilReadMask);
            gl_.front.func = t.front.func;
        }
        if (gl_.back.func != t.back.func || gl_.stencilRef != t.stencilRef ||
            gl_.stencilReadMask != t.stencilReadMask) {
            ++calls_;
            glStencilFuncSeparate(GL_BACK, t.back.func, static_cast<GLint>(t.stencilRef), t.stencilReadMask);
            gl_.back.func = t.back.func;
        }
        gl_.stencilRef = t.stencilRef;
        gl_.stencilReadMask = t.stencilReadMask;
        // The face's function was already copied above, so this comparison can differ only in the
        // fail, depth-fail and pass operations.
        if (!(gl_.front == t.front)) {
            ++calls_;
            glStencilOpSeparate(GL_FRONT, t.front.fail, t.front.depthFail, t.front.pass);
            gl_.front = t.front;
        }
        if (!(gl_.back == t.back)) {
            ++calls_;
            glStencilOpSeparate(GL_BACK, t.back.fail, t.back.depthFail, t.back.pass);
            gl_.back = t.back;
        }
    }
    if (gl_.stencilWriteMask != t.stencilWriteMask) {
        ++calls_;
        glStencilMask(t.stencilWriteMask);
        gl_.stencilWriteMask = t.stencilWriteMask;
    }
    Set(gl_.alphaToCoverage, t.alphaToCoverage, GL_SAMPLE_ALPHA_TO_COVERAGE);
    ApplyBlendTargets(t.targets);
}

// If the five requested targets are all equal and the five shadow targets are also all equal,
// target 0 stands for all of them and non-indexed calls do the work. Otherwise each target goes
// through ApplyBlendTarget. Example: five identical enabled blends over a uniform shadow cost at
// most 4 calls instead of up to 20.
void GlStateShadow::ApplyBlendTargets(const GlBlendTarget (&targets)[5]) {
    bool uniform = true;
    for (int i = 1; i < 5; ++i) uniform = uniform && targets[i] == targets[0];
    bool shadowUniform = true;
    for (int i = 1; i < 5; ++i) shadowUniform = shadowUniform && gl_.targets[i] == gl_.targets[0];
    if (!uniform || !shadowUniform) {
        for (int i = 0; i < 5; ++i) ApplyBlendTarget(i, targets[i]);
        return;
    }
    // One description for every target: the non-indexed calls set all draw buffers at once.
    const GlBlendTarget& t = targets[0];
    GlBlendTarget& s = gl_.targets[0];
    if (s.enable != t.enable) {
        ++calls_;
        if (t.enable) {
            glEnable(GL_BLEND);
        } else {
            glDisable(GL_BLEND);
        }
    }
    if (t.enable && (s.sourceColor != t.sourceColor || s.destColor != t.destColor || s.sourceAlpha != t.sourceAlpha ||
                     s.destAlpha != t.destAlpha)) {
        ++calls_;
        glBlendFuncSeparate(t.sourceColor, t.destColor, t.sourceAlpha, t.destAlpha);
    } else if (!t.enable) {
        // Functions of a disabled blend are left as they were.
        GlBlendTarget kept = t;
        kept.sourceColor = s.sourceColor;
        kept.destColor = s.destColor;
        kept.sourceAlpha = s.sourceAlpha;
        kept.destAlpha = s.destAlpha;
        kept.opColor = s.opColor;
        kept.opAlpha = s.opAlpha;
        if (s.writeMask != t.writeMask) {
            ++calls_;
            glColorMask(t.writeMask & 1, (t.writeMask >> 1) & 1, (t.writeMask >> 2) & 1, (t.writeMask >> 3) & 1);
        }
        // Every shadow target takes the new enable flag and write mask but keeps its old
        // functions, which is what GL now holds.
        for (GlBlendTarget& each : gl_.targets) each = kept;
        return;
    }
    if (t.enable && (s.opColor != t.opColor || s.opAlpha != t.opAlpha)) {
        ++calls_;
        glBlendEquationSeparate(t.opColor, t.opAlpha);
    }
    if (s.writeMask != t.writeMask) {
        ++calls_;
        glColorMask(t.writeMask & 1, (t.writeMask >> 1) & 1, (t.writeMask >> 2) & 1, (t.writeMask >> 3) & 1);
    }
    for (GlBlendTarget& each : gl_.targets) each = t;
}

// Clears obey the scissor test and the colour, depth and stencil write masks, so all of these are
// opened up here. Resetting lastState_ makes the next ApplyRenderState compare by value even for
// the same RenderState object. That restores what the clear changed, which an address match would
// otherwise skip.
void GlStateShadow::PrepareForClear(bool color, bool depthStencil) {
    lastState_ = nullptr;
    bool scissor = false;
    Set(gl_.scissor, scissor, GL_SCISSOR_TEST);
    if (color) {
        for (int i = 0; i < 5; ++i) {
            GlBlendTarget t = gl_.targets[i];
            t.writeMask = 0xF;
            ApplyBlendTarget(i, t);
        }
    }
    if (depthStencil) {
        if (!gl_.depthWrite) {
            ++calls_;
            glDepthMask(GL_TRUE);
            gl_.depthWrite = true;
        }
        if (gl_.stencilWriteMask != 0xFF) {
            ++calls_;
            glStencilMask(0xFF);
            gl_.stencilWriteMask = 0xFF;
        }
    }
}

void GlStateShadow::UseProgram(uint32_t program) {
    if (program_ == program) return;
    ++calls_;
    glUseProgram(program);
    program_ = program;
}

// A pipeline of 0 means a single program. Otherwise the current program is cleared first, because
// GL gives it priority over a bound pipeline.
void GlStateShadow::BindProgram(uint32_t program, uint32_t pipeline) {
    if (pipeline == 0) {
        UseProgram(program);
        return;
    }
    // A program made current with glUseProgram overrides any bound pipeline.
    UseProgram(0);
    if (pipeline_ == pipeline) return;
    ++calls_;
    glBindProgramPipeline(pipeline);
    pipeline_ = pipeline;
}

void GlStateShadow::BindVertexArray(uint32_t vertexArray) {
    if (vertexArray_ == vertexArray) return;
    ++calls_;
    glBindVertexArray(vertexArray);
    vertexArray_ = vertexArray;
}

void GlStateShadow::BindDrawFramebuffer(uint32_t framebuffer) {
    if (drawFramebuffer_ == framebuffer) return;
    ++calls_;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    drawFramebuffer_ = framebuffer;
}

void GlStateShadow::Viewport(int x, int y, int width, int height) {
    std::array<int, 4> v{x, y, width, height};
    if (viewport_ == v) return;
    ++calls_;
    glViewport(x, y, width, height);
    viewport_ = v;
}

void GlStateShadow::Scissor(int x, int y, int width, int height) {
    std::array<int, 4> v{x, y, width, height};
    if (scissorBox_ == v) return;
    ++calls_;
    glScissor(x, y, width, height);
    scissorBox_ = v;
}

void GlStateShadow::PatchVertices(int count) {
    if (patchVertices_ == count) return;
    ++calls_;
    glPatchParameteri(GL_PATCH_VERTICES, count);
    patchVertices_ = count;
}

void GlStateShadow::BindTexture(int unit, uint32_t texture) {
    if (textures_[unit] == texture) return;
    ++calls_;
    glBindTextureUnit(static_cast<GLuint>(unit), texture);
    textures_[unit] = texture;
}

void GlStateShadow::BindSampler(int unit, uint32_t sampler) {
    if (samplers_[unit] == sampler) return;
    ++calls_;
    glBindSampler(static_cast<GLuint>(unit), sampler);
    samplers_[unit] = sampler;
}

// An empty unit is recorded with format 0, so every unbound unit compares equal. The GL call still
// needs a valid format, so GL_R32F is passed. Level 0 and layer 0 are bound with read-write
// access.
void GlStateShadow::BindImage(int unit, uint32_t texture, bool layered, uint32_t format) {
    Image image{texture, layered, texture ? format : 0};
    if (images_[unit] == image) return;
    ++calls_;
    glBindImageTexture(static_cast<GLuint>(unit), texture, 0, layered ? GL_TRUE : GL_FALSE, 0, GL_READ_WRITE,
                       texture ? format : GL_R32F);
    images_[unit] = image;
}

void GlStateShadow::BindStorageBuffer(int binding, uint32_t buffer) {
    if (storageBuffers_[binding] == buffer) return;
    ++calls_;
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(binding), buffer);
    storageBuffers_[binding] = buffer;
}

void GlStateShadow::BindUniformBuffer(int binding, uint32_t buffer) {
    if (uniformBuffers_[binding] == buffer) return;
    ++calls_;
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer);
    uniformBuffers_[binding] = buffer;
}

// Zero is skipped because every unbound unit already holds it. Going through BindTexture sends the
// unbind to GL and keeps the shadow in step.
void GlStateShadow::UnbindTextureEverywhere(uint32_t texture) {
    if (texture == 0) return;
    for (int unit = 0; unit < kTextureUnits; ++unit) {
        if (textures_[unit] == texture) BindTexture(unit, 0);
    }
}

// GL already drops a deleted texture from its texture units, so those entries are only zeroed in
// the shadow. A recycled name is then bound again instead of being skipped as already bound.
void GlStateShadow::ForgetTexture(uint32_t texture) {
    for (uint32_t& t : textures_) {
        if (t == texture) t = 0;
    }
    // Deleting a texture does not detach it from image units; do it so a recycled name never aliases.
    for (int unit = 0; unit < kImageUnits; ++unit) {
        if (images_[unit].texture == texture) BindImage(unit, 0, false, 0);
    }
}

// Zeroing the entries lets a later bind of a reused buffer name reach GL instead of being skipped.
void GlStateShadow::ForgetBuffer(uint32_t buffer) {
    for (auto* table : {&storageBuffers_, &uniformBuffers_}) {
        for (uint32_t& b : *table) {
            if (b == buffer) b = 0;
        }
    }
}

// Only the shadow changes here; GL itself falls back to the default framebuffer when the bound one
// is deleted.
void GlStateShadow::ForgetFramebuffer(uint32_t framebuffer) {
    if (drawFramebuffer_ == framebuffer) drawFramebuffer_ = 0;
}

// Unlike most Forget calls, this one issues a GL call, because a deleted program stays in use
// until another replaces it.
void GlStateShadow::ForgetProgram(uint32_t program) {
    if (program_ == program) UseProgram(0);
}

void GlStateShadow::ForgetPipeline(uint32_t pipeline) {
    if (pipeline_ != pipeline) return;
    ++calls_;
    glBindProgramPipeline(0);
    pipeline_ = 0;
}

// Only the shadow changes here; GL unbinds a bound vertex array when it is deleted.
void GlStateShadow::ForgetVertexArray(uint32_t vertexArray) {
    if (vertexArray_ == vertexArray) vertexArray_ = 0;
}
