#pragma once
#include "graph/Operator.h"

// Arithmetic value operators: one float output "FloatOut" computed from float inputs in single
// precision. Each evaluates its inputs in declaration order.

class AddOp : public Operator {
public:
    AddOp();
    class AddFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class SubOp : public Operator {
public:
    SubOp();
    class SubFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class MulOp : public Operator {
public:
    MulOp();
    class MulFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class DivOp : public Operator {
public:
    DivOp();
    class DivFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class FloorOp : public Operator {
public:
    FloorOp();
    class FloorFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class ModOp : public Operator {
public:
    ModOp();
    class ModFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class AbsOp : public Operator {
public:
    AbsOp();
    class AbsFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class ClampOp : public Operator {
public:
    ClampOp();
    class ClampFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class PowOp : public Operator {
public:
    PowOp();
    class PowFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class SignOp : public Operator {
public:
    SignOp();
    class SignFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};
