/*
 * Declares the ten arithmetic operator classes. Each pairs an Operator subclass, whose constructor
 * declares the ports, with a nested final Function that computes the output. Every function's
 * constructor points pull_ at Direct instantiated for its own class, so evaluating an output goes
 * straight into that class's Evaluate with the source list of its operator's inputs.
 */
#pragma once
#include "graph/Operator.h"

// Arithmetic value operators: one float output "FloatOut" computed from float inputs in single
// precision. Each evaluates its inputs in declaration order; the functions keep no state, so a
// pull calls them directly.

class AddOp : public Operator {
public:
    AddOp();
    // Marked final, so no subclass can override Evaluate underneath the Direct<AddFunction> pull
    // set in the constructor.
    class AddFunction final : public Function {
    public:
        // A function copying this pattern must pass its own class to Direct. The template argument
        // decides which type the pull is instantiated for.
        AddFunction() { pull_ = &Direct<AddFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class SubOp : public Operator {
public:
    SubOp();
    class SubFunction final : public Function {
    public:
        SubFunction() { pull_ = &Direct<SubFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class MulOp : public Operator {
public:
    MulOp();
    class MulFunction final : public Function {
    public:
        MulFunction() { pull_ = &Direct<MulFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class DivOp : public Operator {
public:
    DivOp();
    class DivFunction final : public Function {
    public:
        DivFunction() { pull_ = &Direct<DivFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class FloorOp : public Operator {
public:
    FloorOp();
    class FloorFunction final : public Function {
    public:
        FloorFunction() { pull_ = &Direct<FloorFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class ModOp : public Operator {
public:
    ModOp();
    class ModFunction final : public Function {
    public:
        ModFunction() { pull_ = &Direct<ModFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class AbsOp : public Operator {
public:
    AbsOp();
    class AbsFunction final : public Function {
    public:
        AbsFunction() { pull_ = &Direct<AbsFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class ClampOp : public Operator {
public:
    ClampOp();
    class ClampFunction final : public Function {
    public:
        ClampFunction() { pull_ = &Direct<ClampFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class PowOp : public Operator {
public:
    PowOp();
    class PowFunction final : public Function {
    public:
        PowFunction() { pull_ = &Direct<PowFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

class SignOp : public Operator {
public:
    SignOp();
    class SignFunction final : public Function {
    public:
        // Like the other nine, this sets pull_ to its own instantiation. The colour functions in
        // ColorOperators.h set no pull_ and are not final.
        SignFunction() { pull_ = &Direct<SignFunction>; }
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};
