/*
 * Draws shadow-caster records into whichever depth map is bound, using one of three built-in
 * programs chosen by the record's kind. The constructor builds all three with the shadow render
 * state. A program that failed to build or link is skipped, so casters of that kind cast no
 * shadow. Each draw sets gWorldViewProj in constant buffer 0 to the record's world matrix times
 * the given light view-projection, so the caller binds the map first and passes that map's matrix.
 */
#include "deferred/ShadowCasterDrawer.h"

#include "deferred/ShadowMaps.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/MeshBuffers.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/FrameLists.h"

namespace {

const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kShadowsManifest("shadows", kEntries);
const ShaderProgramRegistrar kShadowsClothManifest("shadowsCloth", kEntries);
const ShaderProgramRegistrar kShadowsInstancedManifest("shadowsInstanced", kEntries);

enum ProgramIndex { kPlain = 0, kCloth, kInstanced };

std::unique_ptr<ShaderProgram> BuildShadowProgram(Adapter& adapter, const char* name) {
    auto program = std::make_unique<ShaderProgram>();
    // A failed build yields null, which Usable treats the same as a program that is absent.
    if (!BuildBuiltInProgram(name, kEntries, *program)) return nullptr;
    // Front-face culling and depth writes from ShadowRenderStateDesc.
    program->renderState = adapter.GetRenderState(ShadowRenderStateDesc());
    return program;
}

ShaderProgram* Usable(const std::unique_ptr<ShaderProgram>& program) {
    // Returns the program only when it exists and is linked.
    return program && program->Linked() ? program.get() : nullptr;
}

void SetWorldViewProj(ShaderProgram& program, const Matrix4& m) {
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
        cb->Begin();
        cb->SetMatrix("gWorldViewProj", m);
        cb->End();
    }
}

}  // namespace

ShadowCasterDrawer::ShadowCasterDrawer(Adapter& adapter) : adapter_(adapter) {
    programs_[kPlain] = BuildShadowProgram(adapter, "shadows");
    programs_[kCloth] = BuildShadowProgram(adapter, "shadowsCloth");
    programs_[kInstanced] = BuildShadowProgram(adapter, "shadowsInstanced");
}

ShadowCasterDrawer::~ShadowCasterDrawer() = default;

void ShadowCasterDrawer::Draw(const std::vector<ShadowCaster>& casters, const Matrix4& lightViewProjection) {
    // Records without a mesh are skipped here; the cloth branch reads mesh fields without checking
    // it again.
    for (const ShadowCaster& caster : casters)
        if (caster.mesh) DrawCaster(caster, lightViewProjection);
}

void ShadowCasterDrawer::DrawCaster(const ShadowCaster& caster, const Matrix4& lightViewProjection) {
    DrawContext& draw = adapter_.GetDrawContext();
    // The instanced program applies each copy's matrix before this one, as "gbufferInstance" does.
    const Matrix4 worldViewProjection = caster.world * lightViewProjection;
    switch (caster.kind) {
        case ShadowCasterKind::Mesh: {
            ShaderProgram* program = Usable(programs_[kPlain]);
            if (!program) return;
            SetWorldViewProj(*program, worldViewProjection);
            DrawItem item;
            item.program = program;
            item.mesh = caster.mesh;
            draw.Draw(item);
            return;
        }
        case ShadowCasterKind::Cloth: {
            ShaderProgram* program = Usable(programs_[kCloth]);
            // Cloth needs both an index buffer and a position buffer; lacking either, it casts
            // nothing.
            if (!program || !caster.mesh->indexBuffer || !caster.clothPositions) return;
            SetWorldViewProj(*program, worldViewProjection);
            // The cloth positions go to vertex slot 1, from which the vertex shader takes
            // positions instead of the mesh's.
            program->SetShaderResource(kVertexStage, 1, caster.clothPositions,
                                       DefaultSamplerDesc(SamplerFilter::Linear));
            draw.DrawIndexed(*program, *caster.mesh->indexBuffer, caster.mesh->indexCount, caster.mesh->flags);
            // Unbinds slot 1 so the buffer is not left bound for later draws.
            program->SetShaderResource(kVertexStage, 1, nullptr);
            return;
        }
        case ShadowCasterKind::Instanced: {
            ShaderProgram* program = Usable(programs_[kInstanced]);
            // A record with zero instances draws nothing.
            if (!program || caster.instanceCount == 0) return;
            SetWorldViewProj(*program, worldViewProjection);
            DrawItem item;
            item.program = program;
            item.mesh = caster.mesh;
            item.instanceCount = caster.instanceCount;
            // kInstanced makes the draw repeat the mesh instanceCount times.
            item.flags = DrawItem::kInstanced;
            draw.Draw(item);
            return;
        }
    }
}
