/*
 * Carries out draws, clears and compute dispatches on the GL context. Target sets become
 * framebuffer objects cached by their attachments. Program bindings (render state, uniform
 * buffers, textures, samplers, storage buffers and images) are applied through the shadow_ state
 * tracker. Buffer bindings for each vertex array are cached in vertexArrays_, so unchanged ones
 * are not re-sent. Because these caches are keyed by GL names, the Forget methods are called as
 * objects are released, so a name GL reuses is never taken as already bound.
 */
#include "device/DrawContext.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device/Adapter.h"
#include "device/DeviceFailure.h"
#include "device/GpuTimerPool.h"
#include "device/GpuResource.h"
#include "device/RenderState.h"
#include "device/Sampler.h"

namespace {
// Only a red-integer pixel format counts as integer here; such targets are cleared with truncated
// integer values.
bool IsIntegerFormat(const FormatInfo& format) { return format.pixelFormat == GL_RED_INTEGER; }
bool IsSrgbFormat(const FormatInfo& format) { return format.resourceFormat == GL_SRGB8_ALPHA8; }

// Clamps to [0, 1] and applies the sRGB curve: 0.5 encodes to about 0.735, and 0.002 to 0.002 ×
// 12.92 ≈ 0.026.
float EncodeSrgb(float linear) {
    if (linear <= 0.0f) return 0.0f;
    if (linear >= 1.0f) return 1.0f;
    return linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
}
bool IsDepthFormat(const FormatInfo& format) {
    return format.targetFormat == GL_DEPTH24_STENCIL8 || format.targetFormat == GL_DEPTH_COMPONENT32F;
}
}  // namespace

// The empty array serves full-screen draws whose vertices come from the vertex index alone; the
// index-only array serves meshes with no layout.
DrawContext::DrawContext(Adapter& adapter) : adapter_(adapter) {
    glCreateVertexArrays(1, &emptyVertexArray_);
    glCreateVertexArrays(1, &indexOnlyVertexArray_);
}

DrawContext::~DrawContext() {
    for (auto& [key, framebuffer] : framebuffers_) glDeleteFramebuffers(1, &framebuffer);
    glDeleteVertexArrays(1, &emptyVertexArray_);
    glDeleteVertexArrays(1, &indexOnlyVertexArray_);
}

// Slots 0 to 4 of the key are colour attachments and slot 5 is depth. Only the attachments form
// the key: depthHasStencil and colorCount are used just when a key is first built.
uint32_t DrawContext::Framebuffer(const FramebufferKey& key, bool depthHasStencil, int colorCount) {
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end()) return found->second;
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    GLenum drawBuffers[5];
    for (int i = 0; i < 5; ++i) {
        // All five draw buffers are always set, with unused slots as GL_NONE, so fragment outputs
        // past colorCount are discarded.
        drawBuffers[i] = i < colorCount ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        if (i >= colorCount) continue;
        const Attachment& a = key[i];
        // A negative layer attaches the whole texture; otherwise only that layer of an array or 3D
        // texture.
        if (a.layer < 0) {
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0 + i, a.texture, 0);
        } else {
            glNamedFramebufferTextureLayer(framebuffer, GL_COLOR_ATTACHMENT0 + i, a.texture, 0, a.layer);
        }
    }
    glNamedFramebufferDrawBuffers(framebuffer, 5, drawBuffers);
    if (key[5].texture) {
        glNamedFramebufferTexture(framebuffer, depthHasStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  key[5].texture, 0);
    }
    if (colorCount == 0 && key[5].texture == 0) {
        // No attachments at all: rasterisation still runs (for shaders that only write images).
        glNamedFramebufferParameteri(framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, 16384);
        glNamedFramebufferParameteri(framebuffer, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 16384);
    }
    // An incomplete framebuffer stops the process instead of being cached.
    if (glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        StopProgram("target set cannot be rendered to (format not renderable)");
    }
    framebuffers_.emplace(key, framebuffer);
    return framebuffer;
}

uint32_t DrawContext::FramebufferForTexture(GpuResource& texture) {
    FramebufferKey key{};
    // Attaches the first render-target view's layer as the only colour target, with no depth.
    key[0] = {texture.GlName(), texture.GetRenderTargetView(0)->layer};
    return Framebuffer(key, false, 1);
}

void DrawContext::BindTargets(const TargetSet& targets) {
    if (targets.clearFlags) NoteGpuWork();
    boundTargets_ = targets;
    FramebufferKey key{};
    int colorCount = 0;
    // Counts colour targets up to the first null, so a gap hides every target after it.
    for (; colorCount < 5 && targets.colorTargets[colorCount]; ++colorCount) {
        const RenderTargetView* view = targets.colorTargets[colorCount]->GetRenderTargetView(targets.arraySlice);
        key[colorCount] = {view->texture, view->layer};
    }
    bool hasStencil = false;
    if (targets.depthTarget) {
        const DepthStencilView* view = targets.depthTarget->GetDepthStencilView();
        key[5] = {view->texture, -1};
        hasStencil = view->hasStencil;
    }
    // Each attached texture is unbound from shader inputs first, so no draw reads a texture it is
    // rendering into.
    for (const Attachment& a : key) shadow_.UnbindTextureEverywhere(a.texture);
    const uint32_t framebuffer = Framebuffer(key, hasStencil, colorCount);
    shadow_.BindDrawFramebuffer(framebuffer);
    // The scissor and viewport both cover the target rectangle; an inverted edge pair gives size
    // 0, e.g. left 10, right 5 → width 0.
    const int width = std::max(targets.right - targets.left, 0);
    const int height = std::max(targets.bottom - targets.top, 0);
    shadow_.Scissor(targets.left, targets.top, width, height);
    shadow_.Viewport(targets.left, targets.top, width, height);

    const bool clearColor = (targets.clearFlags & TargetSet::kClearColor) && colorCount > 0;
    const bool clearDepth = (targets.clearFlags & TargetSet::kClearDepthStencil) && targets.depthTarget;
    if (!clearColor && !clearDepth) return;
    shadow_.PrepareForClear(clearColor, clearDepth);
    if (clearColor) {
        for (int i = 0; i < colorCount; ++i) {
            if (IsIntegerFormat(targets.colorTargets[i]->Format())) {
                // Integer targets get the clear colour truncated, so 1.7 becomes 1.
                const GLint value[4] = {GLint(targets.colorClear[0]), GLint(targets.colorClear[1]),
                                        GLint(targets.colorClear[2]), GLint(targets.colorClear[3])};
                glClearNamedFramebufferiv(framebuffer, GL_COLOR, i, value);
            } else {
                glClearNamedFramebufferfv(framebuffer, GL_COLOR, i, targets.colorClear);
            }
        }
    }
    if (clearDepth) {
        // Combined depth-stencil targets clear both together; depth-only ones ignore stencilClear.
        if (hasStencil) {
            glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, targets.depthClear, targets.stencilClear);
        } else {
            glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &targets.depthClear);
        }
    }
}

void DrawContext::UnbindTargets() {
    boundTargets_ = TargetSet{};
    // Falls back to the attachment-less framebuffer rather than the window's framebuffer 0.
    shadow_.BindDrawFramebuffer(Framebuffer(FramebufferKey{}, false, 0));
}

// Clears level 0 in full: a 3D texture clears all its depth slices, and a 1D one uses height 1. A
// depth target takes its value from color[0], and packed depth-stencil gets stencil 0.
void DrawContext::ClearTarget(GpuResource& target, const float color[4]) {
    NoteGpuWork();
    if (!target.IsTexture()) StopProgram("clearing a buffer as a target");
    const FormatInfo& format = target.Format();
    const GLint layerCount = target.GlTarget() == GL_TEXTURE_3D ? GLint(std::max(target.Desc().depth, 1u)) : 1;
    const GLsizei height = target.GlTarget() == GL_TEXTURE_1D ? 1 : GLsizei(std::max(target.Height(), 1u));
    if (IsDepthFormat(format)) {
        if (format.targetFormat == GL_DEPTH24_STENCIL8) {
            struct {
                float depth;
                uint32_t stencil;
            } value{color[0], 0};
            glClearTexSubImage(target.GlName(), 0, 0, 0, 0, target.Width(), height, 1, GL_DEPTH_STENCIL,
                               GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &value);
        } else {
            glClearTexSubImage(target.GlName(), 0, 0, 0, 0, target.Width(), height, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                               color);
        }
        return;
    }
    // Block-compressed formats cannot be cleared this way and stop the process.
    if (format.compressed) StopProgram("clearing a block-compressed texture");
    if (IsIntegerFormat(format)) {
        const GLint value[4] = {GLint(color[0]), GLint(color[1]), GLint(color[2]), GLint(color[3])};
        glClearTexSubImage(target.GlName(), 0, 0, 0, 0, target.Width(), height, layerCount, GL_RGBA_INTEGER, GL_INT,
                           value);
    } else if (IsSrgbFormat(format)) {
        // Texture clears store raw values; a target clear of an sRGB view encodes the colour.
        const float encoded[4] = {EncodeSrgb(color[0]), EncodeSrgb(color[1]), EncodeSrgb(color[2]), color[3]};
        glClearTexSubImage(target.GlName(), 0, 0, 0, 0, target.Width(), height, layerCount, GL_RGBA, GL_FLOAT,
                           encoded);
    } else {
        glClearTexSubImage(target.GlName(), 0, 0, 0, 0, target.Width(), height, layerCount, GL_RGBA, GL_FLOAT, color);
    }
}

void DrawContext::ClearState() { UnbindTargets(); }

void DrawContext::CopyResource(GpuResource& destination, const GpuResource& source) {
    destination.CopyFrom(source);
}

void DrawContext::BeginEvent(const char* name) {
    // Without debug-group support both calls do nothing, so pairing them is harmless either way.
    if (adapter_.HasDebugGroups()) glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name);
}

void DrawContext::EndEvent() {
    if (adapter_.HasDebugGroups()) glPopDebugGroup();
}

// Clears every cached binding of a deleted name so a later object that reuses the name is rebound.
// For a texture, each cached framebuffer that attached it is deleted and dropped from the cache.
void DrawContext::ForgetGlObject(uint32_t name, bool texture) {
    if (!texture) {
        shadow_.ForgetBuffer(name);
        for (auto& [vao, state] : vertexArrays_) {
            if (state.elementBuffer == name) state.elementBuffer = 0;
            for (uint32_t& b : state.buffers) {
                if (b == name) b = 0;
            }
        }
        return;
    }
    shadow_.ForgetTexture(name);
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        bool uses = std::any_of(it->first.begin(), it->first.end(), [&](const Attachment& a) { return a.texture == name; });
        if (uses) {
            shadow_.ForgetFramebuffer(it->second);
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
}

void DrawContext::ForgetProgram(uint32_t program) { shadow_.ForgetProgram(program); }
void DrawContext::ForgetPipeline(uint32_t pipeline) { shadow_.ForgetPipeline(pipeline); }

void DrawContext::ForgetVertexArray(uint32_t vertexArray) {
    vertexArrays_.erase(vertexArray);
    shadow_.ForgetVertexArray(vertexArray);
}

uint32_t DrawContext::GlTopology(uint32_t meshFlags, int& patchVertices) {
    patchVertices = 0;
    // The topology sits in four bits at kTopologyShift. For a patch list, the low byte is the
    // control-point count; e.g. 3 gives three-point patches, and 0 or 33 stops the process.
    switch ((meshFlags >> MeshBuffers::kTopologyShift) & 0xF) {
        case MeshBuffers::kPointList: return GL_POINTS;
        case MeshBuffers::kLineList: return GL_LINES;
        case MeshBuffers::kTriangleList: return GL_TRIANGLES;
        case MeshBuffers::kLineStrip: return GL_LINE_STRIP;
        case MeshBuffers::kTriangleStrip: return GL_TRIANGLE_STRIP;
        case MeshBuffers::kLineListAdjacency: return GL_LINES_ADJACENCY;
        case MeshBuffers::kTriangleListAdjacency: return GL_TRIANGLES_ADJACENCY;
        case MeshBuffers::kPatchList:
            patchVertices = static_cast<int>(meshFlags & 0xFF);
            if (patchVertices < 1 || patchVertices > 32) StopProgram("patch list with an invalid control-point count");
            return GL_PATCHES;
        default: {
            char reason[64];
            std::snprintf(reason, sizeof reason, "mesh flags 0x%x name no topology", meshFlags);
            StopProgram(reason);
        }
    }
}

uint32_t DrawContext::GlIndexType(uint32_t meshFlags, uint32_t& indexBytes) {
    // kIndex16 is tested first, so a flag word carrying both sizes uses 16-bit indices.
    if (meshFlags & MeshBuffers::kIndex16) {
        indexBytes = 2;
        return GL_UNSIGNED_SHORT;
    }
    if (meshFlags & MeshBuffers::kIndex32) {
        indexBytes = 4;
        return GL_UNSIGNED_INT;
    }
    StopProgram("indexed draw without an index size in the mesh flags");
}

// compute selects the compute-stage bindings alone; otherwise every other stage's are bound. A
// missing slot, or a view of the wrong kind, binds 0 to that unit.
void DrawContext::BindStageTables(ProgramBindings& program, bool compute) {
    for (const TextureUnitBinding& b : program.textureUnits) {
        if ((b.stage == kComputeStage) != compute) continue;
        const auto& resources = program.resources[b.stage];
        const ShaderResourceView* view = b.resourceSlot < resources.size() ? resources[b.resourceSlot] : nullptr;
        shadow_.BindTexture(b.unit, view && !view->buffer ? view->name : 0);
        const auto& samplers = program.samplers[b.stage];
        const Sampler* sampler =
            b.samplerSlot >= 0 && size_t(b.samplerSlot) < samplers.size() ? samplers[b.samplerSlot] : nullptr;
        shadow_.BindSampler(b.unit, sampler ? sampler->GlName() : 0);
    }
    for (const StorageBufferBinding& b : program.storageBuffers) {
        if ((b.stage == kComputeStage) != compute) continue;
        const auto& resources = program.resources[b.stage];
        const ShaderResourceView* view = b.resourceSlot < resources.size() ? resources[b.resourceSlot] : nullptr;
        shadow_.BindStorageBuffer(b.binding, view && view->buffer ? view->name : 0);
    }
}

void DrawContext::BindForDraw(ProgramBindings& program) {
    // Without its own render state a program draws with the Adapter's default one.
    shadow_.ApplyRenderState(program.renderState ? *program.renderState : adapter_.DefaultRenderState());
    shadow_.BindProgram(program.glProgram, program.glPipeline);
    for (int slot = 0; slot < kConstantBufferSlots; ++slot) {
        const ConstantBufferSlot& cb = program.constantBuffers[slot];
        // Binds a uniform buffer only if some non-compute stage declares it.
        if (cb.buffer && (cb.stageMask & ~(1u << kComputeStage))) shadow_.BindUniformBuffer(slot, cb.buffer);
    }
    BindStageTables(program, false);
}

void DrawContext::BindVertexInput(const MeshBuffers& mesh, const ProgramBindings& program) {
    // Each layout keeps one vertex array per vertex-input mask; a mesh with no layout uses the
    // index-only array.
    const uint32_t vertexArray =
        mesh.layout ? mesh.layout->VertexArrayFor(program.vertexInputMask) : indexOnlyVertexArray_;
    shadow_.BindVertexArray(vertexArray);
    VertexArrayState& state = vertexArrays_[vertexArray];
    const uint32_t elements = mesh.indexBuffer ? mesh.indexBuffer->GlName() : 0;
    // Sent only when it differs from the cached state of this vertex array.
    if (state.elementBuffer != elements) {
        glVertexArrayElementBuffer(vertexArray, elements);
        state.elementBuffer = elements;
    }
    if (!mesh.layout) return;
    // Each of the four buffer slots starts at offset 0 with the layout's stride; an absent buffer
    // binds 0.
    for (int slot = 0; slot < 4; ++slot) {
        const uint32_t buffer = mesh.vertexBuffers[slot] ? mesh.vertexBuffers[slot]->GlName() : 0;
        const uint32_t stride = mesh.layout->strides[slot];
        if (state.buffers[slot] != buffer || state.strides[slot] != stride) {
            glVertexArrayVertexBuffer(vertexArray, slot, buffer, 0, static_cast<GLsizei>(stride));
            state.buffers[slot] = buffer;
            state.strides[slot] = stride;
        }
    }
}

// Binds no vertex data: with three vertices, for example, the shader derives one triangle from the
// vertex index.
void DrawContext::DrawFullScreen(ProgramBindings& program, uint32_t vertexCount) {
    NoteGpuWork();
    BindForDraw(program);
    shadow_.BindVertexArray(emptyVertexArray_);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertexCount));
}

// Always draws triangles from the start of the buffer. The buffer is bound through the index-only
// vertex array before the program's state is applied.
void DrawContext::DrawIndexed(ProgramBindings& program, GpuResource& indexBuffer, uint32_t indexCount,
                              uint32_t meshFlags) {
    NoteGpuWork();
    uint32_t indexBytes = 0;
    const GLenum type = GlIndexType(meshFlags, indexBytes);
    MeshBuffers mesh;
    mesh.indexBuffer = &indexBuffer;
    BindVertexInput(mesh, program);
    BindForDraw(program);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indexCount), type, nullptr);
}

void DrawContext::Draw(const DrawItem& item) {
    NoteGpuWork();
    if (!item.program || !item.mesh) StopProgram("draw item without program or mesh");
    const MeshBuffers& mesh = *item.mesh;
    int patchVertices = 0;
    const GLenum mode = GlTopology(mesh.flags, patchVertices);
    if (patchVertices) shadow_.PatchVertices(patchVertices);
    BindVertexInput(mesh, *item.program);
    BindForDraw(*item.program);
    const bool instanced = (item.flags & DrawItem::kInstanced) != 0;
    const GLsizei instances = static_cast<GLsizei>(item.instanceCount);
    if (mesh.indexBuffer) {
        uint32_t indexBytes = 0;
        const GLenum type = GlIndexType(mesh.flags, indexBytes);
        // Example: startIndex 100, range {6, 12} and 16-bit indices give count 6, start 106 and
        // byte offset 212.
        uint32_t start = mesh.startIndex, count = mesh.indexCount;
        if (item.range) {
            count = item.range[1] - item.range[0];
            start += item.range[0];
        }
        const void* offset = reinterpret_cast<const void*>(uintptr_t(start) * indexBytes);
        if (instanced) {
            glDrawElementsInstancedBaseVertex(mode, GLsizei(count), type, offset, instances, mesh.baseVertex);
        } else {
            glDrawElementsBaseVertex(mode, GLsizei(count), type, offset, mesh.baseVertex);
        }
    } else {
        // Without indices the range moves the first vertex past baseVertex: baseVertex 40 with
        // range {3, 9} draws 6 vertices from 43.
        int32_t start = mesh.baseVertex;
        uint32_t count = mesh.vertexCount;
        if (item.range) {
            count = item.range[1] - item.range[0];
            start += static_cast<int32_t>(item.range[0]);
        }
        if (instanced) {
            glDrawArraysInstanced(mode, start, GLsizei(count), instances);
        } else {
            glDrawArrays(mode, start, GLsizei(count));
        }
    }
}

void DrawContext::Dispatch(ProgramBindings& program, uint32_t groupsX, uint32_t groupsY) {
    NoteGpuWork();
    shadow_.BindProgram(program.glProgram, program.glPipeline);
    // Only uniform buffers declared by the compute stage are bound here.
    for (int slot = 0; slot < kConstantBufferSlots; ++slot) {
        const ConstantBufferSlot& cb = program.constantBuffers[slot];
        if (cb.buffer && (cb.stageMask & (1u << kComputeStage))) shadow_.BindUniformBuffer(slot, cb.buffer);
    }
    BindStageTables(program, true);
    for (const UnorderedAccessBinding& b : program.unorderedAccessBindings) {
        const UnorderedAccessView* view =
            b.slot < program.unorderedAccess.size() ? program.unorderedAccess[b.slot] : nullptr;
        if (view && view->buffer) {
            shadow_.BindStorageBuffer(b.unit, view->name);
            if (b.counterBinding >= 0 && view->counterBuffer) {
                // Every dispatch starts its append/consume counters at 0.
                const uint32_t zero = 0;
                glClearNamedBufferData(view->counterBuffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
                shadow_.BindStorageBuffer(b.counterBinding, view->counterBuffer);
            }
        } else if (view) {
            // The image is unbound from texture units before it is bound for writing.
            shadow_.UnbindTextureEverywhere(view->name);
            shadow_.BindImage(b.unit, view->name, view->layered, view->format);
        }
    }
    // The dispatch is always one group deep in Z.
    glDispatchCompute(groupsX, groupsY, 1);
    // Direct3D orders a dispatch's writes before every later read; GL needs the barrier spelled out.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // Buffers, counters and images are unbound again, so they are not left attached for later
    // work.
    for (const UnorderedAccessBinding& b : program.unorderedAccessBindings) {
        const UnorderedAccessView* view =
            b.slot < program.unorderedAccess.size() ? program.unorderedAccess[b.slot] : nullptr;
        if (view && view->buffer) {
            shadow_.BindStorageBuffer(b.unit, 0);
            if (b.counterBinding >= 0) shadow_.BindStorageBuffer(b.counterBinding, 0);
        } else if (view) {
            shadow_.BindImage(b.unit, 0, false, 0);
        }
    }
}
