/*
 * Registers the "Graph" operator type, declares its id and time-offset inputs and one generic
 * output, and evaluates a chosen graph of the current project at a shifted time, stopping a graph
 * that reaches itself; it also lists the project's graphs as choices for the id input.
 */
#include "graph/GraphOp.h"

#include <bit>

#include "base/Diagnostics.h"
#include "document/Project.h"
#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

// Registers this type under "Graph", the same name and single generic "Output" that its catalog
// row carries.
const OperatorRegistration<GraphOp> kGraphRegistration("Graph");

// Input positions, in the order the constructor declares them.
enum GraphInput { kGraphId, kTimeOffset };

}  // namespace

GraphOp::GraphOp() {
    category = OperatorCategory::Group;
    Property& graphId = AddFloatInput("Graph ID", -1.0f, PropertyFlags::Choice);
    graphId.enumProvider = std::make_unique<GraphEnumDataProvider>();
    AddFloatInput("Time Offset", 0.0f);
    AddOutput(PropertyType::Generic, "Output", std::make_unique<GraphFunction>());
    FinishDeclaration();
}

void GraphOp::GraphFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The id is compared as the raw bits of the float, as stored projects hold it.
    const int32_t wanted = std::bit_cast<int32_t>(EvaluateFloat(*sources[kGraphId], time, ctx));
    // The offset is read at the unshifted time, so with an offset of 2 at time 5 the chosen
    // graph's outputs are evaluated at 7.
    const float shifted = time + EvaluateFloat(*sources[kTimeOffset], time, ctx);
    Project* project = CurrentProject();
    if (!project) return;
    Graph* graph = project->FindGraph(wanted);
    if (!graph) return;
    // Each GraphFunction has its own flag, so only re-entry through this same operator is caught.
    // The message is logged once for the operator's whole lifetime, because reported_ is never
    // cleared.
    if (active_) {
        if (!reported_) {
            LogLine("Graph operator: graph %d \"%.200s\" reaches itself through \"Graph\" operators; the repeated "
                    "evaluation is skipped",
                    graph->id, graph->name.c_str());
            reported_ = true;
        }
        return;
    }
    active_ = true;
    for (Property& out : graph->Output().outputs) out.Evaluate(shifted, ctx);
    active_ = false;
}

std::vector<Choice> GraphEnumDataProvider::GetChoices() {
    std::vector<Choice> choices;
    if (Project* project = CurrentProject())
        for (const auto& graph : project->graphs) choices.push_back({graph->name, graph->id});
    return choices;
}
