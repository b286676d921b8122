#pragma once
#include "graph/Operator.h"

// "TimeOffset": evaluates its image input "Offset" seconds later than it is evaluated itself.
class TimeOffsetOp : public Operator {
public:
    TimeOffsetOp();
    class TimeOffsetFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// "Eval": evaluates its scene input only while Start <= t <= End.
class SceneEvalOp : public Operator {
public:
    SceneEvalOp();
    class SceneEvalFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// The window rule of "Eval", shared with the image operator that evaluates images the same way.
inline bool InsideEvalWindow(float time, float start, float end) { return start <= time && time <= end; }
