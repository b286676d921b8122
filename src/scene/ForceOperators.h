#pragma once
#include "graph/Operator.h"

// "Attractor": appends a force record (now and 0.001 s earlier) to the frame's attractor list,
// placed by the world transform unless "World Position" is on. Draws nothing.
class AttractorOp : public Operator {
public:
    AttractorOp();
    class AttractorFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "Collider": appends a sphere or box obstacle to the frame's collider list, placed by the world
// transform unless "World Position" is on. Draws nothing.
class ColliderOp : public Operator {
public:
    ColliderOp();
    class ColliderFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};
