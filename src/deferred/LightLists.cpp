/*
 * Keeps three process-wide light lists, empties them in the frame-lists chain step and writes them
 * into the context report as JSON.
 */
#include "deferred/LightLists.h"

#include "graph/ContextReport.h"
#include "graph/RenderContext.h"

std::vector<DirectionalLightRecord>& DirectionalLightList() {
    // A function-local static is built on its first call, and every caller then shares that one
    // list.
    static std::vector<DirectionalLightRecord> list;
    return list;
}

std::vector<PointLightRecord>& PointLightList() {
    static std::vector<PointLightRecord> list;
    return list;
}

std::vector<SpotLightRecord>& SpotLightList() {
    static std::vector<SpotLightRecord> list;
    return list;
}

namespace {

void EmptyLists(RenderContext&, const ChainParameters&) {
    // Runs as the FrameLists chain step and clears all three lists together.
    DirectionalLightList().clear();
    PointLightList().clear();
    SpotLightList().clear();
}

void WriteLights(const RenderContext&, JsonWriter& out) {
    // Writes one "lights" object holding the arrays "directional", "point" and "spot", one object
    // per record including disabled ones, with the flags written as integers.
    out.Key("lights").BeginObject();
    out.Key("directional").BeginArray();
    for (const DirectionalLightRecord& l : DirectionalLightList()) {
        out.BeginObject();
        out.Key("direction").Vector(l.direction);
        out.Key("color").Floats(l.color, 4);
        out.Key("enabled").Integer(l.enabled);
        out.Key("castsShadows").Integer(l.castsShadows);
        out.EndObject();
    }
    out.EndArray();
    out.Key("point").BeginArray();
    for (const PointLightRecord& l : PointLightList()) {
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
    for (const SpotLightRecord& l : SpotLightList()) {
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

// Runs both registrations once, while this file's statics are initialised.
const bool kRegistered = [] {
    RegisterChainStep(ChainStage::FrameLists, &EmptyLists);
    RegisterContextSection(500, &WriteLights);
    return true;
}();

}  // namespace
