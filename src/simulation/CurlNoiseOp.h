#pragma once
#include "graph/Operator.h"
#include "simulation/SimulationSupport.h"

// Pushes the current particle system's particles along a divergence-free noise flow.
class CurlNoiseOp : public Operator {
public:
    CurlNoiseOp();

    class CurlNoiseFunction : public Function {
    public:
        CurlNoiseFunction();
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        BuiltInProgram program_;
    };
};
