/*
 * Keeps the frame's attractor and collider lists as function-local statics. Both lists are emptied
 * at the FrameLists chain step. The context report writes them as the "attractors" and "colliders"
 * JSON arrays. Registration runs once, during static initialisation, through kRegistered.
 */
#include "scene/FrameLists.h"

#include "graph/ContextReport.h"
#include "graph/RenderContext.h"

std::vector<AttractorRecord>& AttractorList() {
    // Constructed on first call, so the list exists whenever another static initialiser or chain
    // step reaches it.
    static std::vector<AttractorRecord> list;
    return list;
}

std::vector<ColliderRecord>& ColliderList() {
    static std::vector<ColliderRecord> list;
    return list;
}

namespace {

// clear() keeps the capacity, so steady frames do not allocate.
void EmptyLists(RenderContext&, const ChainParameters&) {
    AttractorList().clear();
    ColliderList().clear();
}

void WriteAttractors(const RenderContext&, JsonWriter& out) {
    out.Key("attractors").BeginArray();
    for (const AttractorRecord& a : AttractorList()) {
        out.BeginObject();
        out.Key("position").Vector(a.position);
        out.Key("offset").Vector(a.offset);
        out.Key("rotation").Vector(a.rotation);
        out.Key("radius").Number(a.radius);
        out.Key("power").Number(a.power);
        out.Key("previousPosition").Vector(a.previousPosition);
        out.Key("previousOffset").Vector(a.previousOffset);
        out.Key("previousRotation").Vector(a.previousRotation);
        out.Key("previousRadius").Number(a.previousRadius);
        out.Key("previousPower").Number(a.previousPower);
        out.EndObject();
    }
    out.EndArray();
}

void WriteColliders(const RenderContext&, JsonWriter& out) {
    out.Key("colliders").BeginArray();
    for (const ColliderRecord& c : ColliderList()) {
        out.BeginObject();
        // Written as its enum value: 0 sphere, 1 box.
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

// The lambda runs once at static initialisation; the bool only exists to force that call.
const bool kRegistered = [] {
    RegisterChainStep(ChainStage::FrameLists, &EmptyLists);
    RegisterContextSection(300, &WriteAttractors);
    RegisterContextSection(400, &WriteColliders);
    return true;
}();

}  // namespace
