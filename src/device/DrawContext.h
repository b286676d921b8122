#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>

#include "device/GlStateShadow.h"
#include "device/MeshBuffers.h"
#include "device/ProgramBindings.h"
#include "device/TargetSet.h"

class Adapter;
class GpuResource;

// Draws, dispatches and target bindings. Each draw binds in one fixed order: render state,
// program with its constant buffers, resource tables, sampler tables, then draws. Inputs that are
// about to be written (as targets or unordered-access images) are unbound first, so a target is
// never still bound as an input.
class DrawContext {
public:
    explicit DrawContext(Adapter& adapter);
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    void BindTargets(const TargetSet& targets);
    void UnbindTargets();
    // A colour target is cleared with the colour; a depth target with depth color[0], stencil 0.
    void ClearTarget(GpuResource& target, const float color[4]);

    // n vertices as a triangle list with no vertex buffers (the full-screen pass draws 3).
    void DrawFullScreen(ProgramBindings& program, uint32_t vertexCount = 3);
    // Only an index buffer; meshFlags selects the index size.
    void DrawIndexed(ProgramBindings& program, GpuResource& indexBuffer, uint32_t indexCount, uint32_t meshFlags);
    void Draw(const DrawItem& item);
    void Dispatch(ProgramBindings& program, uint32_t groupsX, uint32_t groupsY);

    // The start-of-frame reset: no targets bound.
    void ClearState();
    void CopyResource(GpuResource& destination, const GpuResource& source);

    // Optional debug groups (annotations); no-ops when the context has none.
    void BeginEvent(const char* name);
    void EndEvent();

    // A framebuffer with slice 0 of the texture as its only colour attachment (for blits).
    uint32_t FramebufferForTexture(GpuResource& texture);

    GlStateShadow& Shadow() { return shadow_; }
    // The GL object is being deleted: drop framebuffers and bindings that use it.
    void ForgetGlObject(uint32_t name, bool texture);
    // Program and vertex-array owners call these before deleting theirs.
    void ForgetProgram(uint32_t program);
    void ForgetPipeline(uint32_t pipeline);
    void ForgetVertexArray(uint32_t vertexArray);

    // The set bound last (its viewport is the current one).
    const TargetSet& BoundTargets() const { return boundTargets_; }

    static uint32_t GlTopology(uint32_t meshFlags, int& patchVertices);
    // GL index type and its size in bytes; flags without an index size stop the program.
    static uint32_t GlIndexType(uint32_t meshFlags, uint32_t& indexBytes);

private:
    TargetSet boundTargets_;
    struct Attachment {
        uint32_t texture = 0;
        int32_t layer = -1;
        auto operator<=>(const Attachment&) const = default;
    };
    using FramebufferKey = std::array<Attachment, 6>;  // five colour, then depth
    struct VertexArrayState {
        uint32_t elementBuffer = 0;
        uint32_t buffers[4] = {};
        uint32_t strides[4] = {};
    };

    uint32_t Framebuffer(const FramebufferKey& key, bool depthHasStencil, int colorCount);
    void BindForDraw(ProgramBindings& program);
    void BindStageTables(ProgramBindings& program, bool compute);
    void BindVertexInput(const MeshBuffers& mesh, const ProgramBindings& program);

    Adapter& adapter_;
    GlStateShadow shadow_;
    std::map<FramebufferKey, uint32_t> framebuffers_;
    std::unordered_map<uint32_t, VertexArrayState> vertexArrays_;
    uint32_t emptyVertexArray_ = 0;
    uint32_t indexOnlyVertexArray_ = 0;
};

// Marks a span of draws in GL debuggers; costs nothing when debug groups are unavailable.
class ScopedDebugGroup {
public:
    ScopedDebugGroup(DrawContext& draw, const char* name) : draw_(draw) { draw_.BeginEvent(name); }
    ~ScopedDebugGroup() { draw_.EndEvent(); }
    ScopedDebugGroup(const ScopedDebugGroup&) = delete;
    ScopedDebugGroup& operator=(const ScopedDebugGroup&) = delete;

private:
    DrawContext& draw_;
};
