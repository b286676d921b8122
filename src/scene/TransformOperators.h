#pragma once
#include "base/Matrix4.h"
#include "graph/Operator.h"

// Local transform of a position, rotation angles in degrees (roll about Z, then pitch about X,
// then yaw about Y) and scale: Scaling(scale) * Rotation(angles) * Translation(position). It is
// placed before the world transform: world' = local * world.
Matrix4 LocalTransform(const Vector3& position, const Vector3& anglesDegrees, const Vector3& scale);

// Copies of one scene beyond this are not evaluated: a damaged or mistyped count must not stall
// the player for hours.
constexpr int32_t kMaxSceneCopies = 100000;

// "Group": evaluates all its connected scenes, or the one chosen by "EvalIndex", shifted back in
// time by "TimeOffset".
class GroupOp : public Operator {
public:
    GroupOp();
    class GroupFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "Transform": evaluates its scene under a further local transform (and the previous world
// transform under the same inputs 0.001 s earlier), then restores both.
class TransformOp : public Operator {
public:
    TransformOp();
    class TransformFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "Repeat": evaluates its scene "Count" times, copy i under i steps of the transform and i steps
// of "TimeOffset" behind.
class RepeatOp : public Operator {
public:
    RepeatOp();
    class RepeatFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool reported_ = false;
    };
};
