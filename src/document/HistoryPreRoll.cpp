/*
 * Decides from where a seek must replay unseen frames, and resets operators with history before
 * that replay. PlanPreRoll takes the earliest start among clips active at the target whose graph
 * has an output with history, then limits that start by the cap. RewindHistory rewinds each such
 * output in every graph.
 */
#include "document/HistoryPreRoll.h"

#include "document/Project.h"
#include "graph/Function.h"
#include "graph/Operator.h"
#include "graph/Property.h"

namespace {

bool HoldsHistory(const Graph& graph) {
    for (const auto& op : graph.operators)
        for (const Property& output : op->outputs)
            if (output.function && output.function->HasHistory()) return true;
    return false;
}

}  // namespace

PreRollPlan PlanPreRoll(const Project& project, double target, double capSeconds) {
    PreRollPlan plan;
    plan.start = target;
    plan.clipStart = target;
    // The player's clip test runs in float; the plan must find the clips it will show.
    const float t = float(target);
    for (const Track& track : project.tracks) {
        for (const auto& clip : track.clips) {
            // Clips starting at or after the earliest start found so far, the target itself
            // included, cannot move it earlier.
            if (!clip->IsActive(t) || double(clip->start) >= plan.clipStart) continue;
            const Graph* graph = project.FindGraph(clip->graphId);
            if (!graph || !HoldsHistory(*graph)) continue;
            plan.clipStart = clip->start;
            plan.clipName = clip->name;
        }
    }
    plan.start = plan.clipStart;
    // Target 100, clip start 10, cap 30: the distance 90 exceeds 30, so the replay starts at 70
    // and capped is set.
    if (target - plan.start > capSeconds) {
        plan.start = target - capSeconds;
        plan.capped = true;
    }
    return plan;
}

int RewindHistory(Project& project) {
    int rewound = 0;
    for (const auto& graph : project.graphs)
        for (const auto& op : graph->operators)
            for (Property& output : op->outputs)
                if (output.function && output.function->HasHistory()) {
                    output.function->Rewind();
                    ++rewound;
                }
    return rewound;
}
