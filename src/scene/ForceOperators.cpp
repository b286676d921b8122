/*
 * Defines Attractor and Collider, which draw nothing. Each evaluation reads its inputs into one
 * record and appends it to the context's attractor or collider list. The position is placed by the
 * world transform unless World Position is on. Attractor also samples every input 0.001 s earlier
 * and places that sample by the previous world transform, so the two records differ by one step of
 * motion. Input positions follow the constructors' declaration order, with each vector input
 * taking three consecutive slots.
 */
#include "scene/ForceOperators.h"

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/FrameLists.h"

namespace {

const OperatorRegistration<AttractorOp> kAttractorRegistration("Attractor");
const OperatorRegistration<ColliderOp> kColliderRegistration("Collider");

// Input positions, in the order the constructors declare them.
struct AttractorInput {
    // Position 0-2, Radius 3, Power 4, Offset 5-7, Rotation 8-10, World Position 11, matching the
    // constructor's 12 inputs.
    enum : size_t { kPosition, kRadius = kPosition + 3, kPower, kOffset, kRotation = kOffset + 3,
                    kWorldPosition = kRotation + 3 };
};
struct ColliderInput {
    // Type 0, Position 1-3, Radius 4, Power 5, Size 6-8, Rotation 9-11, World Position 12.
    enum : size_t { kType, kPosition, kRadius = kPosition + 3, kPower, kSize, kRotation = kSize + 3,
                    kWorldPosition = kRotation + 3 };
};

constexpr float kPreviousDelta = 0.001f;
// These toggles switch at a lower threshold than other booleans.
constexpr float kToggleThreshold = 0.01f;

// Reads the inputs at first, first + 1 and first + 2 as x, y and z.
Vector3 EvaluateVector(const SourceList& sources, size_t first, float time, RenderContext& ctx) {
    Vector3 v;
    v.x = EvaluateFloat(*sources[first], time, ctx);
    v.y = EvaluateFloat(*sources[first + 1], time, ctx);
    v.z = EvaluateFloat(*sources[first + 2], time, ctx);
    return v;
}

}  // namespace

AttractorOp::AttractorOp() {
    category = OperatorCategory::Render;
    AddFloatInput("Position.x", 0.0f);
    AddFloatInput("Position.y", 0.0f);
    AddFloatInput("Position.z", 0.0f);
    AddFloatInput("Radius", 10.0f);
    AddFloatInput("Power", 1.0f);
    AddFloatInput("Offset.x", 0.0f);
    AddFloatInput("Offset.y", 0.0f);
    AddFloatInput("Offset.z", 0.0f);
    AddFloatInput("Rotation.x", 0.0f);
    AddFloatInput("Rotation.y", 0.0f);
    AddFloatInput("Rotation.z", 0.0f);
    AddFloatInput("World Position", 0.0f, PropertyFlags::Toggle);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<AttractorFunction>());
    FinishDeclaration();
}

void AttractorOp::AttractorFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    AttractorRecord a;
    a.position = EvaluateVector(sources, AttractorInput::kPosition, time, ctx);
    a.radius = EvaluateFloat(*sources[AttractorInput::kRadius], time, ctx);
    a.power = EvaluateFloat(*sources[AttractorInput::kPower], time, ctx);
    a.offset = EvaluateVector(sources, AttractorInput::kOffset, time, ctx);
    a.rotation = EvaluateVector(sources, AttractorInput::kRotation, time, ctx);
    // At time 2.0 the earlier sample is taken at 1.999; only unanimated inputs give equal values.
    const float before = time - kPreviousDelta;
    a.previousPosition = EvaluateVector(sources, AttractorInput::kPosition, before, ctx);
    a.previousRadius = EvaluateFloat(*sources[AttractorInput::kRadius], before, ctx);
    a.previousPower = EvaluateFloat(*sources[AttractorInput::kPower], before, ctx);
    a.previousOffset = EvaluateVector(sources, AttractorInput::kOffset, before, ctx);
    a.previousRotation = EvaluateVector(sources, AttractorInput::kRotation, before, ctx);
    // Only the two positions are transformed; offset, rotation, radius and power stay in input
    // units. Each position takes its own transform, so node motion shows in the difference.
    if (!AsBool(EvaluateFloat(*sources[AttractorInput::kWorldPosition], time, ctx), kToggleThreshold)) {
        a.position = ctx.worldTransform.TransformPoint(a.position);
        a.previousPosition = ctx.previousWorldTransform.TransformPoint(a.previousPosition);
    }
    // One record per evaluation; a node evaluated twice in a frame adds two.
    ctx.lists.attractors.push_back(a);
}

ColliderOp::ColliderOp() {
    category = OperatorCategory::Render;
    AddFloatInput("Type", 0.0f, PropertyFlags::Choice);
    AddChoices({"Sphere", "Box"});
    AddFloatInput("Position.x", 0.0f);
    AddFloatInput("Position.y", 0.0f);
    AddFloatInput("Position.z", 0.0f);
    AddFloatInput("Radius", 10.0f);
    AddFloatInput("Power", 1.0f);
    AddFloatInput("Size.x", 5.0f);
    AddFloatInput("Size.y", 5.0f);
    AddFloatInput("Size.z", 5.0f);
    AddFloatInput("Rotation.x", 0.0f);
    AddFloatInput("Rotation.y", 0.0f);
    AddFloatInput("Rotation.z", 0.0f);
    AddFloatInput("World Position", 0.0f, PropertyFlags::Toggle);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ColliderFunction>());
    FinishDeclaration();
}

void ColliderOp::ColliderFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    ColliderRecord c;
    // Any value other than exactly 0 chooses a box, so 0.5 is a box.
    const bool box = EvaluateFloat(*sources[ColliderInput::kType], time, ctx) != 0.0f;
    c.shape = box ? ColliderShape::Box : ColliderShape::Sphere;
    c.position = EvaluateVector(sources, ColliderInput::kPosition, time, ctx);
    c.radius = EvaluateFloat(*sources[ColliderInput::kRadius], time, ctx);
    c.power = EvaluateFloat(*sources[ColliderInput::kPower], time, ctx);
    c.size = EvaluateVector(sources, ColliderInput::kSize, time, ctx);
    c.rotation = EvaluateVector(sources, ColliderInput::kRotation, time, ctx);
    // Only position is placed; size, rotation and radius stay as given, and colliders keep no
    // earlier sample.
    if (!AsBool(EvaluateFloat(*sources[ColliderInput::kWorldPosition], time, ctx), kToggleThreshold))
        c.position = ctx.worldTransform.TransformPoint(c.position);
    ctx.lists.colliders.push_back(c);
}
