/*
 * Holds the helpers every cloth part shares. Reset returns a part's ping-pong buffers to rest.
 * Load fetches the step program, the two normal programs and the render program.
 * DispatchClothSteps runs explicit steps that alternate between the two halves. DrawClothPart
 * draws one half into the G-buffer. A caller keeps the parity that DispatchClothSteps returns and
 * passes it to DrawClothPart, because only that half holds the latest positions. Reset
 * dereferences rest and restState, so both must exist before it is called.
 */
#include "simulation/ClothParts.h"

#include "deferred/GBufferPass.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/RenderState.h"
#include "device/ShaderLoader.h"
#include "graph/RenderContext.h"
#include "graph/FrameLists.h"

namespace {
const ShaderEntryPoints kNormals1Entries{nullptr, nullptr, nullptr, nullptr, nullptr, "NT1CS"};
const ShaderEntryPoints kNormals2Entries{nullptr, nullptr, nullptr, nullptr, nullptr, "NT2CS"};
const ShaderEntryPoints kRenderEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
}  // namespace

void ClothBuffers::Reset() {
    for (int i = 0; i < 2; ++i) {
        // Both halves get the rest data, so the next step starts from rest whichever parity the
        // caller holds.
        positions[i]->CopyFrom(*rest);
        states[i]->CopyFrom(*restState);
    }
}

void ClothPrograms::Load(const std::string& simPath, const char* stepEntry, const std::string& renderPath,
                         bool cullBack, const RenderStateDesc& baseState) {
    const ShaderEntryPoints stepEntries{nullptr, nullptr, nullptr, nullptr, nullptr, stepEntry};
    LoadProgramByPath(simPath, stepEntries, step);
    LoadProgramByPath(simPath, kNormals1Entries, normals1);
    LoadProgramByPath(simPath, kNormals2Entries, normals2);
    // The render state is built only when the render program loaded; the three compute programs
    // need none.
    if (LoadProgramByPath(renderPath, kRenderEntries, render)) {
        RenderStateDesc desc = baseState;
        // Any culling bits in the base state are cleared, so only cullBack decides, and the
        // default is no culling.
        desc.flags &= ~RenderStateDesc::kCullMask;
        if (cullBack) desc.flags |= RenderStateDesc::kCullBack;
        render->renderState = CurrentAdapter()->GetRenderState(desc);
    }
}

uint32_t DispatchClothSteps(DrawContext& draw, ShaderProgram& step, ClothBuffers& part, uint32_t parity,
                            uint32_t steps, uint32_t groupsX, uint32_t groupsY) {
    // Each step reads half k and writes half 1-k. For example, parity 0 with 3 steps writes halves
    // 1, 0 and 1 and returns 1. Zero steps returns the parity unchanged.
    uint32_t k = parity;
    for (uint32_t s = 0; s < steps; ++s) {
        // Only the iteration index changes between steps; a program without a constant buffer is
        // still dispatched.
        if (ConstantBuffer* cb = step.GetConstantBuffer(0)) {
            cb->Begin();
            cb->Set("iteration", s);
            cb->End();
        }
        step.SetUnorderedAccess(0, part.positions[k].get());
        step.SetUnorderedAccess(1, part.positions[1 - k].get());
        step.SetUnorderedAccess(2, part.rest.get());
        step.SetUnorderedAccess(3, part.states[k].get());
        step.SetUnorderedAccess(4, part.states[1 - k].get());
        draw.Dispatch(step, groupsX, groupsY);
        k = 1 - k;
    }
    return k;
}

void DrawClothPart(RenderContext& ctx, ShaderProgram& render, ClothBuffers& part, uint32_t parity, bool castShadows) {
    // The previous program is restored at the end, so callers that draw after this keep their own
    // program.
    ShaderProgram* previousProgram = ctx.currentProgram;
    ctx.currentProgram = &render;
    GpuResource* positions = part.positions[parity].get();
    render.SetShaderResource(kVertexStage, 1, positions);
    DrawMeshIntoGBuffer(ctx, part.mesh);
    // The positions are unbound after the draw so the buffer does not stay attached to the vertex
    // stage.
    render.SetShaderResource(kVertexStage, 1, nullptr);
    // The shadow record gets the same half that was drawn, so the shadow matches the visible
    // cloth.
    if (castShadows) ctx.lists.RecordClothShadowCaster(part.mesh, ctx.worldTransform, positions);
    ctx.currentProgram = previousProgram;
}
