#include "graph/TimeOperators.h"

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

const OperatorRegistration<TimeOffsetOp> kTimeOffsetRegistration("TimeOffset");
const OperatorRegistration<SceneEvalOp> kEvalRegistration("Eval");

}  // namespace

TimeOffsetOp::TimeOffsetOp() {
    category = OperatorCategory::Image;
    AddImageInput("InImage");
    AddFloatInput("Offset", 0.0f);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<TimeOffsetFunction>());
    FinishDeclaration();
}

void TimeOffsetOp::TimeOffsetFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float offset = EvaluateFloat(*sources[1], time, ctx);
    sources[0]->Evaluate(time + offset, ctx);
}

SceneEvalOp::SceneEvalOp() {
    category = OperatorCategory::Render;
    AddSceneInput("SCeneIn");
    AddFloatInput("Start", 0.0f);
    AddFloatInput("End", 1000.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<SceneEvalFunction>());
    FinishDeclaration();
}

void SceneEvalOp::SceneEvalFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float start = EvaluateFloat(*sources[1], time, ctx);
    const float end = EvaluateFloat(*sources[2], time, ctx);
    if (InsideEvalWindow(time, start, end)) sources[0]->Evaluate(time, ctx);
}
