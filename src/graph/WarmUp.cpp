/*
 * Prepares operators by evaluating each one once at kWarmUpTime. It either walks every operator of
 * a project, with progress reports and a stop check, or takes a given list. Both entry points make
 * the project current first. Each operator then goes through WarmUp: the optional prepare call,
 * evaluation of the first output, then ReleasePools, so pooled targets do not pile up from one
 * operator to the next.
 */
#include "graph/WarmUp.h"

#include "document/Project.h"
#include "graph/RenderContext.h"

namespace {

bool WarmUp(Operator& op, RenderContext& ctx, const std::function<void(RenderContext&)>& prepare) {
    if (prepare) prepare(ctx);
    // Operators without outputs are still passed through, but they add nothing to the returned
    // count.
    const bool evaluated = !op.outputs.empty();
    if (evaluated) op.outputs[0].Evaluate(kWarmUpTime, ctx);
    // Pools are released even when nothing was evaluated.
    ReleasePools(ctx);
    return evaluated;
}

}  // namespace

int WarmUpProject(Project& project, RenderContext& ctx, const std::function<void(float)>& progress,
                  const std::function<void(RenderContext&)>& prepare, const std::function<bool()>& stop) {
    SetCurrentProject(&project);
    const int total = project.OperatorCount();
    // An empty project returns here, before step divides by zero, and progress is never called.
    if (total == 0) return 0;
    const float step = 1.0f / float(total);
    int done = 0, evaluated = 0;
    for (const auto& graph : project.graphs) {
        for (size_t i = 0; i < graph->operators.size(); ++i) {
            // Stop is asked before each operator, so the count returned covers only the operators
            // already finished.
            if (stop && stop()) return evaluated;
            ++done;
            if (WarmUp(*graph->operators[i], ctx, prepare)) ++evaluated;
            // For example, with 4 operators progress reports 0.25, 0.5, 0.75 and 1.
            if (progress) progress(float(done) * step);
        }
    }
    return evaluated;
}

int WarmUpOperators(Project& project, const std::vector<Operator*>& operators, RenderContext& ctx,
                    const std::function<void(RenderContext&)>& prepare) {
    SetCurrentProject(&project);
    int evaluated = 0;
    for (Operator* op : operators)
        if (WarmUp(*op, ctx, prepare)) ++evaluated;
    return evaluated;
}
