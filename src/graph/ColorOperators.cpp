/*
 * Defines two colour operators whose outputs each own a separate instance of one function type.
 * NumberOutputs runs after declaration, and Evaluate then uses outputIndex to pick the component
 * to return. Each output's evaluation pulls every input and computes the whole colour before
 * keeping one component.
 */
#include "graph/ColorOperators.h"

#include <cmath>

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

const OperatorRegistration<RGBALerpOp> kRGBALerpRegistration("RGBALerp");
const OperatorRegistration<HSV2RGBOp> kHSV2RGBRegistration("HSV2RGB");

// Input positions, in the order the constructors declare them.
struct RGBALerpInput { enum : size_t { kValue, kColor1, kColor2 = kColor1 + 4, kCount = kColor2 + 4 }; };
struct HSV2RGBInput { enum : size_t { kHue, kSaturation, kValue }; };

}  // namespace

RGBALerpOp::RGBALerpOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    // All eight components default to 1, so unconnected colours are opaque white.
    for (const char* name : {"R 1", "G 1", "B 1", "A 1", "R 2", "G 2", "B 2", "A 2"}) AddFloatInput(name, 1.0f);
    for (const char* name : {"Red", "Green", "Blue", "Alpha"})
        AddOutput(PropertyType::Float, name, std::make_unique<RGBALerpFunction>());
    FinishDeclaration();
    NumberOutputs();
}

void RGBALerpOp::RGBALerpFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    float in[RGBALerpInput::kCount];
    for (size_t i = 0; i < RGBALerpInput::kCount; ++i) in[i] = EvaluateFloat(*sources[i], time, ctx);
    // The mask keeps any index inside 0..3. For example, Blue is index 2 and blends inputs 3 and
    // 7.
    const size_t k = size_t(outputIndex & 3);
    const float t = in[RGBALerpInput::kValue];
    // Value 0.25 with R 1 = 0 and R 2 = 1 gives Red 0.25. Value is not clamped, so 2 extrapolates
    // to 2.
    ctx.resultRegister = (1.0f - t) * in[RGBALerpInput::kColor1 + k] + t * in[RGBALerpInput::kColor2 + k];
}

HSV2RGBOp::HSV2RGBOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Hue", 1.0f);
    AddFloatInput("Saturation", 1.0f);
    AddFloatInput("value", 1.0f);
    for (const char* name : {"Red", "Green", "Blue"})
        AddOutput(PropertyType::Float, name, std::make_unique<HSV2RGBFunction>());
    FinishDeclaration();
    NumberOutputs();
}

void HSV2RGBOp::HSV2RGBFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float h = EvaluateFloat(*sources[HSV2RGBInput::kHue], time, ctx);
    const float s = EvaluateFloat(*sources[HSV2RGBInput::kSaturation], time, ctx);
    const float v = EvaluateFloat(*sources[HSV2RGBInput::kValue], time, ctx);
    float rgb[3] = {v, v, v};
    // Zero or NaN saturation leaves every component at v, a grey.
    if (s != 0.0f && !std::isnan(s)) {
        // The hue wraps to one sector of six. Hue 0.5 with s 1, v 1 gives h6 3, i 3, f 0, p 0, q
        // 1, so case 3 yields cyan (0, 1, 1). The default hue 1 wraps to 0, which is red.
        const float h6 = std::fmod(h, 1.0f) * 6.0f;
        const int32_t i = TruncateToInt32(h6);
        const float f = h6 - float(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
            case 0: rgb[0] = v, rgb[1] = t, rgb[2] = p; break;
            case 1: rgb[0] = q, rgb[1] = v, rgb[2] = p; break;
            case 2: rgb[0] = p, rgb[1] = v, rgb[2] = t; break;
            case 3: rgb[0] = p, rgb[1] = q, rgb[2] = v; break;
            case 4: rgb[0] = t, rgb[1] = p, rgb[2] = v; break;
            default: rgb[0] = v, rgb[1] = p, rgb[2] = q; break;
        }
    }
    // Any index outside 0..2 falls back to the red component.
    ctx.resultRegister = rgb[outputIndex >= 0 && outputIndex < 3 ? outputIndex : 0];
}
