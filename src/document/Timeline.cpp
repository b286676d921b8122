/*
 * Runs one timeline step. It gathers the graphs of the clips active at `time` and chains each
 * graph's output into the input of the graph before it. It then evaluates them so that the first
 * active graph yields the frame. The chain links go into project.links and into both terminals,
 * and the next step's Unlink removes them. Operators flagged to always evaluate run first, from
 * the last graph back. Lower graphs are evaluated on their own only when no consumer pulls them
 * through a link.
 */
#include "document/Timeline.h"

#include <algorithm>

#include "document/Project.h"
#include "graph/RenderContext.h"

namespace {

// Whether anything in the graph reads the graph's input terminal.
bool ConsumesInput(const Graph& graph) {
    // This scans the stored connection records, not the resolved sources.
    const Operator* input = &graph.Input();
    for (const auto& op : graph.operators)
        for (const Connection& c : op->connections)
            if (c.sourceOperator == input) return true;
    return false;
}

const ActiveGraph* FindActive(const std::vector<ActiveGraph>& active, const Operator* input) {
    for (const ActiveGraph& a : active)
        if (&a.graph->Input() == input) return &a;
    return nullptr;
}

// A graph linked into a graph that consumes its input is pulled through that link.
bool PulledThroughLink(const Graph& graph, const std::vector<ActiveGraph>& active) {
    for (const Connection& c : graph.Output().connections) {
        if (!c.sourceOperator || !c.targetOperator) continue;
        // Only a final-output-to-final-input connection, the kind Step adds, can pull a graph.
        if (c.sourceOperator->typeName != FinalOutput::kTypeName || c.targetOperator->typeName != FinalInput::kTypeName)
            continue;
        const ActiveGraph* consumer = FindActive(active, c.targetOperator);
        if (consumer && ConsumesInput(*consumer->graph)) return true;
    }
    return false;
}

}  // namespace

FinalOutput* Step(Project& project, float& time, RenderContext& ctx, TimelineReport* report) {
    // A handful of entries a frame: not worth keeping storage between frames in process-wide state.
    std::vector<ActiveGraph> active;
    std::vector<const ActiveGraph*> evaluated;
    if (report) {
        report->active.clear();
        report->evaluated.clear();
    }

    SetCurrentProject(&project);
    project.Unlink();

    for (const Track& track : project.tracks) {
        for (const auto& clip : track.clips) {
            if (!clip->IsActive(time)) continue;
            Graph* graph = project.FindGraph(clip->graphId);
            if (!graph) continue;  // a clip naming no graph shows nothing
            // Two active clips of the same graph give one entry, with the clip and local time of
            // the first one in track order.
            const bool seen = std::any_of(active.begin(), active.end(), [&](const ActiveGraph& a) { return a.graph == graph; });
            if (!seen) active.push_back({graph, clip.get(), clip->LocalTime(time)});
        }
    }
    if (report) report->active = active;
    if (active.empty()) return nullptr;

    // Example: for active [A,B,C], C's output feeds B's input and B's output feeds A's input, so A
    // ends up at the top of the chain.
    for (size_t k = 0; k + 1 < active.size(); ++k) {
        FinalOutput& source = active[k + 1].graph->Output();
        FinalInput& target = active[k].graph->Input();
        Connection link;
        link.sourceOperator = &source;
        link.sourceProperty = &source.outputs[0];
        link.targetOperator = &target;
        link.targetProperty = &target.inputs[0];
        link.sourceId = source.id;
        link.targetId = target.id;
        link.sourcePropertyName = source.outputs[0].name;
        link.targetPropertyName = target.inputs[0].name;
        link.sourceIndexInTarget = -1;
        target.AddConnection(link);
        source.AddConnection(link);
        project.links.push_back(link);
    }

    // The first active graph is always evaluated; the rest only when no link pulls them.
    evaluated.push_back(&active[0]);
    for (size_t k = 1; k < active.size(); ++k)
        if (!PulledThroughLink(*active[k].graph, active)) evaluated.push_back(&active[k]);

    const Region region = ctx.region;
    bool preEvaluated = false;
    // The region is restored after each pre-evaluation so one operator cannot shrink it for the
    // next; the context is fully reset once afterwards.
    for (size_t i = active.size(); i-- > 0;) {
        const ActiveGraph& a = active[i];
        for (size_t k = 2; k < a.graph->operators.size(); ++k) {
            Operator& op = *a.graph->operators[k];
            if (!(op.flags & OperatorFlags::AlwaysEvaluate) || op.outputs.empty()) continue;
            op.outputs[0].Evaluate(a.localTime, ctx);
            ctx.region = region;
            preEvaluated = true;
        }
    }
    if (preEvaluated) ResetRenderContext(ctx);

    for (size_t j = evaluated.size(); j-- > 1;) {
        const ActiveGraph& a = *evaluated[j];
        Property& output = a.graph->Output().outputs[0];
        // Outputs with two or more sources, and clips whose upstreamLinkType is 0, are skipped
        // here.
        if (output.sources.size() >= 2 || a.clip->upstreamLinkType == 0) continue;
        output.Evaluate(a.localTime, ctx);
        ResetRenderContext(ctx);
        if (report) report->evaluated.push_back(a.graph);
    }
    const ActiveGraph& first = *evaluated[0];
    // The caller gets back the first graph's local time, which is also the time the final output
    // is evaluated at.
    time = first.localTime;
    first.graph->Output().outputs[0].Evaluate(time, ctx);
    if (report) report->evaluated.push_back(first.graph);
    return &first.graph->Output();
}
