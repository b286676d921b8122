#include "graph/WarmUp.h"

#include "document/Project.h"
#include "graph/RenderContext.h"

int WarmUpProject(Project& project, RenderContext& ctx, const std::function<void(float)>& progress,
                  const std::function<void(RenderContext&)>& prepare, const std::function<bool()>& stop) {
    SetCurrentProject(&project);
    const int total = project.OperatorCount();
    if (total == 0) return 0;
    const float step = 1.0f / float(total);
    int done = 0, evaluated = 0;
    for (const auto& graph : project.graphs) {
        for (size_t i = 0; i < graph->operators.size(); ++i) {
            if (stop && stop()) return evaluated;
            Operator& op = *graph->operators[i];
            ++done;
            if (prepare) prepare(ctx);
            if (!op.outputs.empty()) {
                op.outputs[0].Evaluate(kWarmUpTime, ctx);
                ++evaluated;
            }
            if (progress) progress(float(done) * step);
            ReleasePools(ctx);
        }
    }
    return evaluated;
}
