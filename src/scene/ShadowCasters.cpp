/*
 * Keeps one frame-wide list of shadow-caster records and offers three ways to append to it: a
 * plain mesh, an instanced mesh and a cloth. A chain step registered at static initialization
 * empties the list and zeroes the G-buffer draw count at the FrameLists stage. Two context-report
 * sections write the list and the draw count as JSON.
 */
#include "scene/ShadowCasters.h"

#include "deferred/GBufferPass.h"
#include "graph/ContextReport.h"
#include "graph/RenderContext.h"

std::vector<ShadowCaster>& ShadowCasterList() {
    // A function-local static is built on first use, so callers running during other static
    // initialization still find it constructed.
    static std::vector<ShadowCaster> list;
    return list;
}

void RecordShadowCaster(MeshBuffers& mesh, const Matrix4& world) {
    // The record starts from the struct defaults: Mesh kind, zero instances, no cloth positions.
    // The returned reference is valid only until the next append.
    ShadowCaster& c = ShadowCasterList().emplace_back();
    c.mesh = &mesh;
    c.world = world;
}

void RecordInstancedShadowCaster(MeshBuffers& mesh, const Matrix4& world, uint32_t instanceCount) {
    ShadowCaster& c = ShadowCasterList().emplace_back();
    c.mesh = &mesh;
    c.world = world;
    c.kind = ShadowCasterKind::Instanced;
    c.instanceCount = instanceCount;
}

void RecordClothShadowCaster(MeshBuffers& mesh, const Matrix4& world, GpuResource* positions) {
    ShadowCaster& c = ShadowCasterList().emplace_back();
    c.mesh = &mesh;
    c.world = world;
    c.kind = ShadowCasterKind::Cloth;
    c.clothPositions = positions;
}

namespace {

void EmptyList(RenderContext&, const ChainParameters&) {
    ShadowCasterList().clear();
    GBufferDrawCount() = 0;
}

void WriteShadowCasters(const RenderContext&, JsonWriter& out) {
    out.Key("shadowCasters").BeginArray();
    for (const ShadowCaster& c : ShadowCasterList()) {
        out.BeginObject();
        out.Key("kind").String(c.kind == ShadowCasterKind::Instanced ? "instanced"
                               : c.kind == ShadowCasterKind::Cloth   ? "cloth"
                                                                     : "mesh");
        out.Key("world").Matrix(c.world);
        // Non-instanced records report one instance, whatever instanceCount holds.
        out.Key("instances").Integer(c.kind == ShadowCasterKind::Instanced ? c.instanceCount : 1);
        out.EndObject();
    }
    out.EndArray();
}

void WriteDraws(const RenderContext&, JsonWriter& out) { out.Key("draws").Integer(GBufferDrawCount()); }

// An immediately invoked lambda, so the registrations happen once, when this object is
// initialized.
const bool kRegistered = [] {
    RegisterChainStep(ChainStage::FrameLists, &EmptyList);
    RegisterContextSection(600, &WriteShadowCasters);
    RegisterContextSection(700, &WriteDraws);
    return true;
}();

}  // namespace
