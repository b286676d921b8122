/*
 * Registers two operators that change when their input is evaluated, not what it produces.
 * TimeOffset shifts the time handed to its image input, and Eval evaluates its scene input only
 * inside a time window. Both pass the context through, so whatever the input leaves in it is their
 * result.
 */
#include "graph/TimeOperators.h"

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

const OperatorRegistration<TimeOffsetOp> kTimeOffsetRegistration("TimeOffset");
const OperatorRegistration<SceneEvalOp> kEvalRegistration("Eval");

// Input positions, in the order the constructors declare them.
struct TimeOffsetInput { enum : size_t { kInImage, kOffset }; };
struct SceneEvalInput { enum : size_t { kSceneIn, kStart, kEnd }; };

}  // namespace

TimeOffsetOp::TimeOffsetOp() {
    category = OperatorCategory::Image;
    AddImageInput("InImage");
    AddFloatInput("Offset", 0.0f);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<TimeOffsetFunction>());
    FinishDeclaration();
}

void TimeOffsetOp::TimeOffsetFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Offset itself is evaluated at the unshifted time. For example, at time 4 with Offset -1, the
    // image is evaluated at 3.
    const float offset = EvaluateFloat(*sources[TimeOffsetInput::kOffset], time, ctx);
    sources[TimeOffsetInput::kInImage]->Evaluate(time + offset, ctx);
}

SceneEvalOp::SceneEvalOp() {
    category = OperatorCategory::Render;
    // The index comes from SceneEvalInput, not from this name.
    AddSceneInput("SCeneIn");
    AddFloatInput("Start", 0.0f);
    AddFloatInput("End", 1000.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<SceneEvalFunction>());
    FinishDeclaration();
}

void SceneEvalOp::SceneEvalFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float start = EvaluateFloat(*sources[SceneEvalInput::kStart], time, ctx);
    const float end = EvaluateFloat(*sources[SceneEvalInput::kEnd], time, ctx);
    // Outside the window nothing is evaluated, so the scene publishes nothing. Both bounds are
    // inclusive. With the default Start of 0, the warm-up time of -10 falls outside the window.
    if (InsideEvalWindow(time, start, end)) sources[SceneEvalInput::kSceneIn]->Evaluate(time, ctx);
}
