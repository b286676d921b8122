/*
 * Collects per-frame lists of lights, shadow casters, attractors and colliders, plus a g-buffer
 * draw count, in the render context, and reports them as JSON. A chain step at the frame-list
 * stage empties everything, and the Record helpers append shadow casters of three kinds. Report
 * sections at orders 300 to 700 write what evaluation left. All registration happens once, at
 * static initialisation, through an initialised constant.
 */
#include "graph/FrameLists.h"

#include "graph/ContextReport.h"
#include "graph/RenderContext.h"

void FrameLists::Clear() {
    directionalLights.clear();
    pointLights.clear();
    spotLights.clear();
    shadowCasters.clear();
    attractors.clear();
    colliders.clear();
    // The draw count is a plain counter, so it is reset to zero rather than cleared.
    gbufferDraws = 0;
}

void FrameLists::RecordShadowCaster(MeshBuffers& mesh, const Matrix4& world) {
    // The record is default-constructed, so a plain caster keeps the kind and instance count its
    // member initialisers give. Only the mesh's address is stored, so the mesh must outlive the
    // list until the next Clear.
    ShadowCaster& c = shadowCasters.emplace_back();
    c.mesh = &mesh;
    c.world = world;
}

void FrameLists::RecordInstancedShadowCaster(MeshBuffers& mesh, const Matrix4& world, uint32_t instanceCount) {
    ShadowCaster& c = shadowCasters.emplace_back();
    c.mesh = &mesh;
    c.world = world;
    // Only instanced casters carry a count. The report writes 1 for every other kind.
    c.kind = ShadowCasterKind::Instanced;
    c.instanceCount = instanceCount;
}

void FrameLists::RecordClothShadowCaster(MeshBuffers& mesh, const Matrix4& world, GpuResource* positions) {
    ShadowCaster& c = shadowCasters.emplace_back();
    c.mesh = &mesh;
    c.world = world;
    c.kind = ShadowCasterKind::Cloth;
    // The positions resource is stored by pointer, under the same lifetime rule as the mesh.
    c.clothPositions = positions;
}

namespace {

// Registered as the frame-list chain step. It ignores the chain parameters and empties every list
// and the draw count.
void EmptyLists(RenderContext& ctx, const ChainParameters&) { ctx.lists.Clear(); }

void WriteAttractors(const RenderContext& ctx, JsonWriter& out) {
    out.Key("attractors").BeginArray();
    for (const AttractorRecord& a : ctx.lists.attractors) {
        out.BeginObject();
        out.Key("position").Vector(a.position);
        out.Key("offset").Vector(a.offset);
        out.Key("rotation").Vector(a.rotation);
        out.Key("radius").Number(a.radius);
        out.Key("power").Number(a.power);
        // The previous-frame values follow the current ones, key for key.
        out.Key("previousPosition").Vector(a.previousPosition);
        out.Key("previousOffset").Vector(a.previousOffset);
        out.Key("previousRotation").Vector(a.previousRotation);
        out.Key("previousRadius").Number(a.previousRadius);
        out.Key("previousPower").Number(a.previousPower);
        out.EndObject();
    }
    out.EndArray();
}

void WriteColliders(const RenderContext& ctx, JsonWriter& out) {
    out.Key("colliders").BeginArray();
    for (const ColliderRecord& c : ctx.lists.colliders) {
        out.BeginObject();
        // The shape enum is written as its integer value.
        out.Key("shape").Integer(int32_t(c.shape));
        out.Key("position").Vector(c.position);
        out.Key("power").Number(c.power);
        out.Key("size").Vector(c.size);
        out.Key("rotation").Vector(c.rotation);
        out.Key("radius").Number(c.radius);
        out.EndObject();
    }
    out.EndArray();
}

void WriteLights(const RenderContext& ctx, JsonWriter& out) {
    out.Key("lights").BeginObject();
    out.Key("directional").BeginArray();
    for (const DirectionalLightRecord& l : ctx.lists.directionalLights) {
        out.BeginObject();
        out.Key("direction").Vector(l.direction);
        out.Key("color").Floats(l.color, 4);
        // Flags are written as JSON integers, not booleans.
        out.Key("enabled").Integer(l.enabled);
        out.Key("castsShadows").Integer(l.castsShadows);
        out.EndObject();
    }
    out.EndArray();
    out.Key("point").BeginArray();
    for (const PointLightRecord& l : ctx.lists.pointLights) {
        out.BeginObject();
        out.Key("position").Vector(l.position);
        out.Key("color").Floats(l.color, 4);
        out.Key("scattering").Floats(l.scattering, 4);
        out.Key("radius").Number(l.radius);
        out.Key("brightness").Number(l.brightness);
        out.Key("enabled").Integer(l.enabled);
        out.EndObject();
    }
    out.EndArray();
    out.Key("spot").BeginArray();
    for (const SpotLightRecord& l : ctx.lists.spotLights) {
        out.BeginObject();
        out.Key("direction").Vector(l.direction);
        out.Key("position").Vector(l.position);
        out.Key("color").Floats(l.color, 4);
        out.Key("farPlane").Number(l.farPlane);
        out.Key("angle").Number(l.angle);
        out.Key("scattering").Floats(l.scattering, 4);
        out.Key("scatteringSteps").Integer(l.scatteringSteps);
        out.Key("enabled").Integer(l.enabled);
        out.Key("castsShadows").Integer(l.castsShadows);
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
}

void WriteShadowCasters(const RenderContext& ctx, JsonWriter& out) {
    out.Key("shadowCasters").BeginArray();
    for (const ShadowCaster& c : ctx.lists.shadowCasters) {
        out.BeginObject();
        // Any kind other than instanced or cloth is reported as "mesh".
        out.Key("kind").String(c.kind == ShadowCasterKind::Instanced ? "instanced"
                               : c.kind == ShadowCasterKind::Cloth   ? "cloth"
                                                                     : "mesh");
        out.Key("world").Matrix(c.world);
        // instanceCount is read only for instanced casters. The others report 1 whatever the field
        // holds.
        out.Key("instances").Integer(c.kind == ShadowCasterKind::Instanced ? c.instanceCount : 1);
        out.EndObject();
    }
    out.EndArray();
}

void WriteDraws(const RenderContext& ctx, JsonWriter& out) { out.Key("draws").Integer(ctx.lists.gbufferDraws); }

// The lambda runs once while this file's statics initialise. Orders 300 and 400 fill the attractor
// and collider slots after the built-in camera at 100 and world at 200. Lights, shadow casters and
// draws follow at 500 to 700.
const bool kRegistered = [] {
    RegisterChainStep(ChainStage::FrameLists, &EmptyLists);
    RegisterContextSection(300, &WriteAttractors);
    RegisterContextSection(400, &WriteColliders);
    RegisterContextSection(500, &WriteLights);
    RegisterContextSection(600, &WriteShadowCasters);
    RegisterContextSection(700, &WriteDraws);
    return true;
}();

}  // namespace
