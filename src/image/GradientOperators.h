#pragma once
#include "graph/Operator.h"
#include "image/ImagePass.h"

// "Radial": a circular ramp from colour 1 (inside the inner radius) to colour 2 (beyond the
// outer), over the input image when there is one.
class RadialOp : public Operator {
public:
    RadialOp();
    class RadialFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        BuiltInImageProgram program_{"radial"};
    };
};

// "Gradient": a linear ramp from colour 1 at position 1 to colour 2 at position 2.
class GradientOp : public Operator {
public:
    GradientOp();
    class GradientFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        BuiltInImageProgram program_{"gradient"};
    };
};
