#pragma once
#include "graph/Operator.h"

// Colour value operators: one float output per component, selected by the output index.

// (1 - Value) * colour 1 + Value * colour 2; outputs "Red", "Green", "Blue", "Alpha".
class RGBALerpOp : public Operator {
public:
    RGBALerpOp();
    class RGBALerpFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};

// Hue, saturation and value to "Red", "Green", "Blue".
class HSV2RGBOp : public Operator {
public:
    HSV2RGBOp();
    class HSV2RGBFunction : public Function {
    public:
        void Evaluate(float time, const SourceList& sources, RenderContext& ctx) override;
    };
};
