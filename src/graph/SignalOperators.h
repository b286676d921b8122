#pragma once
#include "graph/Operator.h"

// Value operators that produce signals from time, inputs and seeds: float outputs only.

// sin(Value * Frequency + Phase) * Amplitude + Offset, radians.
class SinOp : public Operator {
public:
    SinOp();
    class SinFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// The local time it is evaluated at.
class TimeOp : public Operator {
public:
    TimeOp();
    class TimeFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// Passes its input through: the input's own function evaluates with the same arguments.
class VarOp : public Operator {
public:
    VarOp();
    class VarFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// A pure function of its seed: Min + (Max - Min) * the first MT19937 draw scaled to [0, 1].
class RandOp : public Operator {
public:
    RandOp();
    class RandFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// Eases "PosX"/"PosY" toward random targets that change twenty times per second of time.
class CamShakeOp : public Operator {
public:
    CamShakeOp();
    class ShakeFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
        float lastValue = 0.0f;
        float lastTime = -1.0f;
    };
};

// The first 32-bit MT19937 output for the seed, divided by 2^32 in single precision.
float FirstUnitDraw(uint32_t seed);
