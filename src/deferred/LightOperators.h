#pragma once
#include "graph/Operator.h"

// Light operators publish a light record for the frame and evaluate their scene; the light pass
// draws them. LightPassOp fills the G-buffer from its scene and runs the light manager's composite
// into the current image.

class LightPassOp : public Operator {
public:
    LightPassOp();

    class LightPassFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        bool reportedEnvironment_ = false;  // a non-cube "EnvMap" is logged once
    };
};

class DirLightOp : public Operator {
public:
    DirLightOp();

    class DirLightFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class PointLightOp : public Operator {
public:
    PointLightOp();

    class PointLightFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class SpotLightOp : public Operator {
public:
    SpotLightOp();

    class SpotLightFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};
