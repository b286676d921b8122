#pragma once
#include "graph/Operator.h"

// Operator 0 of every graph: evaluating its "Output" evaluates the graph.
class FinalOutput : public Operator {
public:
    static constexpr const char* kTypeName = "Output";
    FinalOutput();

    class FinalOutputFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// Operator 1 of every graph: its "In" is where the timeline links the output of another graph,
// its "Input" output is what the graph's own operators connect to.
class FinalInput : public Operator {
public:
    static constexpr const char* kTypeName = "Input";
    FinalInput();
};
