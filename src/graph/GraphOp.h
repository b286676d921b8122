#pragma once
#include "graph/EnumDataProvider.h"
#include "graph/Operator.h"

// "Graph": evaluates another graph of the current project, chosen by id, shifted in time.
class GraphOp : public Operator {
public:
    GraphOp();
    class GraphFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;

    private:
        // Set while the chosen graph is being evaluated: a graph that reaches itself again
        // through "Graph" operators would otherwise recurse without end.
        bool active_ = false;
        bool reported_ = false;
    };
};

// The graphs of the current project as choices: name and id, in project order.
class GraphEnumDataProvider : public IEnumDataProvider {
public:
    std::vector<Choice> GetChoices() override;
};
