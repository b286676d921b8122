/*
 * Builds the Group, Transform and Repeat scene operators and LocalTransform. Transform and Repeat
 * read nine consecutive transform inputs at t and t - 0.001 through EvaluateTransformInputs. They
 * set the context's world and previous world transforms by premultiplying a local matrix onto the
 * parent's, then evaluate InScene. A SavedWorld guard puts both transforms back on return. Group
 * only re-times and selects scenes and leaves the transforms alone.
 */
#include "scene/TransformOperators.h"

#include <cmath>
#include <vector>

#include "base/Diagnostics.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"
#include "graph/ValueFunction.h"

namespace {

// Namespace-scope objects, constructed before main, tying each operator class to its name.
const OperatorRegistration<GroupOp> kGroupRegistration("Group");
const OperatorRegistration<TransformOp> kTransformRegistration("Transform");
const OperatorRegistration<RepeatOp> kRepeatRegistration("Repeat");

// Input positions, in the order the constructors declare them.
struct GroupInput { enum : size_t { kInScene, kEvalIndex, kTimeOffset }; };
// Transform: InScene 0, Position 1-3, Rotation 4-6, Scale 7-9. Repeat: InScene 0, TimeOffset 1,
// Count 2, Position 3-5, Rotation 6-8, Scale 9-11. Both must match the order of the Add calls in
// the constructors.
struct TransformInput { enum : size_t { kInScene, kPosition, kRotation = kPosition + 3, kScale = kRotation + 3 }; };
struct RepeatInput {
    enum : size_t { kInScene, kTimeOffset, kCount, kPosition, kRotation = kPosition + 3, kScale = kRotation + 3 };
};

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kPreviousDelta = 0.001f;

struct TransformInputs {
    Vector3 position, angles, scale;
    // An exact comparison of all nine floats, used to skip building the earlier matrix when
    // nothing changed.
    bool operator==(const TransformInputs&) const = default;
};

// Position, Rotation and Scale, each X, Y, Z, from input first on: at t, then at t - 0.001. An
// input without curve or connection has the same value at both times and is read once.
void EvaluateTransformInputs(const SourceList& sources, size_t first, float time, RenderContext& ctx,
                             TransformInputs& now, TransformInputs& before) {
    // Requires sources[first] through sources[first + 8] to exist, in X, Y, Z order for position,
    // then rotation, then scale.
    float v[9], w[9];
    bool constant[9];
    for (size_t i = 0; i < 9; ++i) {
        // A non-null pointer marks an input with a stored value, so it needs no evaluation at
        // either time.
        const float* stored = ConstantFloat(*sources[first + i]);
        constant[i] = stored != nullptr;
        v[i] = stored ? *stored : EvaluateFloat(*sources[first + i], time, ctx);
    }
    const float earlier = time - kPreviousDelta;
    for (size_t i = 0; i < 9; ++i) w[i] = constant[i] ? v[i] : EvaluateFloat(*sources[first + i], earlier, ctx);
    now = {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
    before = {{w[0], w[1], w[2]}, {w[3], w[4], w[5]}, {w[6], w[7], w[8]}};
}

// Restores the world transforms on every way out of a scope.
class SavedWorld {
public:
    // The transforms are copied at construction and written back in the destructor, so an early
    // return still restores them. Copying is deleted so that the write-back happens exactly once.
    explicit SavedWorld(RenderContext& ctx)
        : ctx_(ctx), world_(ctx.worldTransform), previous_(ctx.previousWorldTransform) {}
    ~SavedWorld() {
        ctx_.worldTransform = world_;
        ctx_.previousWorldTransform = previous_;
    }
    SavedWorld(const SavedWorld&) = delete;
    SavedWorld& operator=(const SavedWorld&) = delete;
    const Matrix4& World() const { return world_; }
    const Matrix4& Previous() const { return previous_; }

private:
    RenderContext& ctx_;
    Matrix4 world_, previous_;
};

}  // namespace

// Row i of the rotation is multiplied by scale component i, and row 3 receives the position.
// Example: zero angles, scale (2,1,1) and position (5,0,0) give a diagonal of 2, 1, 1 and a bottom
// row of (5,0,0).
Matrix4 LocalTransform(const Vector3& position, const Vector3& anglesDegrees, const Vector3& scale) {
    // Most transforms do not rotate; the identity needs no sines.
    Matrix4 r = anglesDegrees == Vector3{} ? Matrix4::Identity()
                                           : Matrix4::RotationRollPitchYaw(anglesDegrees * kDegreesToRadians);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] *= s[i];
    r.m[3][0] = position.x;
    r.m[3][1] = position.y;
    r.m[3][2] = position.z;
    return r;
}

// ---- Group -------------------------------------------------------------------------------------

GroupOp::GroupOp() {
    category = OperatorCategory::Group;
    AddSceneInput("InScene", PropertyFlags::MultipleConnections);
    AddFloatInput("EvalIndex", -1.0f, PropertyFlags::Integer);
    AddFloatInput("TimeOffset", 0.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<GroupFunction>());
    FinishDeclaration();
}

// EvalIndex and TimeOffset are read at the unshifted time. Example: time 10 with TimeOffset 2
// evaluates the scenes at 8.
void GroupOp::GroupFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Walked as a copy, so that a connection changed while the scenes are evaluated cannot
    // invalidate the walk.
    const SourceList scenes = sources[GroupInput::kInScene]->sources;
    const int32_t index = AsInt(EvaluateFloat(*sources[GroupInput::kEvalIndex], time, ctx));
    const float shifted = time - EvaluateFloat(*sources[GroupInput::kTimeOffset], time, ctx);
    // The default EvalIndex of -1 selects every scene, in connection order; an index at or past
    // the number of connections evaluates nothing.
    if (index < 0) {
        for (Property* scene : scenes) scene->Evaluate(shifted, ctx);
    } else if (size_t(index) < scenes.size()) {
        scenes[size_t(index)]->Evaluate(shifted, ctx);
    }
}

// ---- Transform ---------------------------------------------------------------------------------

TransformOp::TransformOp() {
    category = OperatorCategory::Render;
    AddSceneInput("InScene");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("Rotation.X", 0.0f);
    AddFloatInput("Rotation.Y", 0.0f);
    AddFloatInput("Rotation.Z", 0.0f);
    AddFloatInput("Scale.X", 1.0f);
    AddFloatInput("Scale.Y", 1.0f);
    AddFloatInput("Scale.Z", 1.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<TransformFunction>());
    FinishDeclaration();
}

void TransformOp::TransformFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The scene below is most often another transform whose inputs lie elsewhere in memory: start
    // loading them while this one reads its own.
    if (!sources[TransformInput::kInScene]->sources.empty())
        for (const Property* in : sources[TransformInput::kInScene]->sources.front()->sources) __builtin_prefetch(in);
    TransformInputs now, before;
    EvaluateTransformInputs(sources, TransformInput::kPosition, time, ctx, now, before);
    SavedWorld saved(ctx);
    const Matrix4 local = LocalTransform(now.position, now.angles, now.scale);
    // The local matrix goes in front of the parent's: world' = local * world.
    ctx.worldTransform = local * saved.World();
    // Unanimated inputs under an unmoving parent: the previous world is the same product.
    if (before == now && saved.World() == saved.Previous())
        ctx.previousWorldTransform = ctx.worldTransform;
    else
        ctx.previousWorldTransform = LocalTransform(before.position, before.angles, before.scale) * saved.Previous();
    // The SavedWorld destructor restores the parent's transforms after the scene returns.
    sources[TransformInput::kInScene]->Evaluate(time, ctx);
}

// ---- Repeat ------------------------------------------------------------------------------------

RepeatOp::RepeatOp() {
    category = OperatorCategory::Render;
    AddSceneInput("InScene");
    AddFloatInput("TimeOffset", 0.0f);
    AddFloatInput("Count", 1.0f, PropertyFlags::Integer);
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("Rotation.X", 0.0f);
    AddFloatInput("Rotation.Y", 0.0f);
    AddFloatInput("Rotation.Z", 0.0f);
    AddFloatInput("Scale.X", 1.0f);
    AddFloatInput("Scale.Y", 1.0f);
    AddFloatInput("Scale.Z", 1.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<RepeatFunction>());
    FinishDeclaration();
}

// Copies run from 1 to Count; there is no copy 0 at the parent's own transform. Copy i scales the
// position and angles by i, and the scale as 1 + (s - 1) * i, so scale 1.5 at i = 3 gives 2.5.
// Copy i is evaluated at time - i * TimeOffset: time 5 with a step of 0.1 puts copy 3 at 4.7.
void RepeatOp::RepeatFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float step = EvaluateFloat(*sources[RepeatInput::kTimeOffset], time, ctx);
    int32_t count = AsInt(EvaluateFloat(*sources[RepeatInput::kCount], time, ctx));
    TransformInputs now, before;
    EvaluateTransformInputs(sources, RepeatInput::kPosition, time, ctx, now, before);
    // The message is logged once per function object, but the clamp applies on every call.
    if (count > kMaxSceneCopies) {
        if (!reported_) LogLine("Repeat: Count %d exceeds %d copies; evaluating %d", count, kMaxSceneCopies, kMaxSceneCopies);
        reported_ = true;
        count = kMaxSceneCopies;
    }
    if (count < 1) return;
    // Unlike Transform, no parent check is needed here: the previous product still multiplies by
    // the parent's own previous world.
    const bool still = before == now;
    SavedWorld saved(ctx);
    auto copy = [](const TransformInputs& in, float i) {
        const Vector3 one{1, 1, 1};
        return LocalTransform(in.position * i, in.angles * i, one + (in.scale - one) * i);
    };
    for (int32_t n = 1; n <= count; ++n) {
        const float i = float(n);
        const Matrix4 local = copy(now, i);
        ctx.worldTransform = local * saved.World();
        ctx.previousWorldTransform = (still ? local : copy(before, i)) * saved.Previous();
        sources[RepeatInput::kInScene]->Evaluate(time - i * step, ctx);
    }
}
