#pragma once
#include <cstdint>
#include <vector>

#include "base/Matrix4.h"
#include "graph/Operator.h"

// The settings of a "Replicate" layout, as evaluated.
struct ReplicateLayout {
    int32_t count = 1;
    float radius = 1.0f;
    int32_t mode = 0;  // 0 ring, 1 points in a cube, 2 points in a square on XZ, 3 spherical (instanced)
    int32_t seed = 0;
    Vector3 offsetRandom;
    float sizeRandom = 0.0f;
    int32_t orientation = 0;  // 0 facing away from the centre, otherwise facing +Z
    Vector3 offset;
    float wrap = 0.0f;
    Vector3 rotateRandom;  // degrees
    Vector3 scaleRandom;
};

// "Replicate" and "ReplicateInst" place copies alike but for their random turns and growth (and
// the instanced one's spherical mode).
enum class ReplicateVariant { Scene, Instanced };

// The local transform of every copy, in order; the same layout always gives the same transforms.
// At most kMaxSceneCopies copies.
void ReplicateTransforms(const ReplicateLayout& layout, std::vector<Matrix4>& out,
                         ReplicateVariant variant = ReplicateVariant::Scene);

// "Replicate": evaluates its scene once per copy placed on a ring, in a cube or on a square.
class ReplicateOp : public Operator {
public:
    ReplicateOp();
    class ReplicateFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        // Kept between evaluations so that steady frames do not allocate.
        std::vector<Matrix4> transforms_;
        bool busy_ = false;
        bool reported_ = false;
    };
};
