/*
 * Defines the arithmetic value operators and registers each under a type name during static
 * initialisation. Each constructor declares float inputs with defaults, then one "FloatOut" output
 * owning the function that does the work, then finishes the declaration. At evaluation a function
 * pulls its inputs by position from the source list, combines them in single precision and leaves
 * the result in the render context's result register.
 */
#include "graph/ArithmeticOperators.h"

#include <algorithm>
#include <cmath>

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

// Largest integer not above the value; NaN and values beyond the 32-bit integer range pass
// unchanged.
float FloorValue(float v) {
    // The int32_t cast below is only defined inside this range. NaN fails both comparisons, so it
    // returns here too. Floats this large carry no fraction, so returning them unchanged is
    // already their floor.
    if (!(v >= -2147483648.0f && v < 2147483648.0f)) return v;
    int32_t i = int32_t(v);
    // Casting truncates toward zero, which is one too high for negative non-integers. -2.5 casts
    // to -2, which is above -2.5, so it steps down to -3. 2.5 casts to 2 and stays.
    if (float(i) > v) --i;
    return float(i);
}

// Each object registers its operator type in the registry under the quoted name when this file's
// statics are initialised.
const OperatorRegistration<AddOp> kAddRegistration("Add");
const OperatorRegistration<SubOp> kSubRegistration("Sub");
const OperatorRegistration<MulOp> kMulRegistration("Mul");
const OperatorRegistration<DivOp> kDivRegistration("Div");
const OperatorRegistration<FloorOp> kFloorRegistration("Floor");
const OperatorRegistration<ModOp> kModRegistration("Mod");
const OperatorRegistration<AbsOp> kAbsRegistration("Abs");
const OperatorRegistration<ClampOp> kClampRegistration("Clamp");
const OperatorRegistration<PowOp> kPowRegistration("Pow");
const OperatorRegistration<SignOp> kSignRegistration("Sign");

// The two inputs of a binary operator, evaluated in order and combined. An output's sources are its
// operator's own inputs, fixed at declaration, so callers take both before the first is pulled:
// after a deep pull the second needs no reload of the list.
template <class Combine>
void EvaluateBinary(Property& first, Property& second, float time, RenderContext& ctx, Combine combine) {
    // The first value is held in a local before the second pull. Evaluating the second input may
    // run other functions, and those write the same result register.
    const float a = EvaluateFloat(first, time, ctx);
    const float b = EvaluateFloat(second, time, ctx);
    ctx.resultRegister = combine(a, b);
}

// Input positions, in the order the constructors declare them.
struct AddInput { enum : size_t { kValue1, kValue2 }; };
struct SubInput { enum : size_t { kValue1, kValue2 }; };
struct MulInput { enum : size_t { kValue1, kValue2 }; };
struct DivInput { enum : size_t { kValue1, kValue2 }; };
struct FloorInput { enum : size_t { kValue }; };
struct ModInput { enum : size_t { kValue1, kValue2 }; };
struct AbsInput { enum : size_t { kValue }; };
struct ClampInput { enum : size_t { kValue, kMin, kMax }; };
struct PowInput { enum : size_t { kBase, kExponent }; };
struct SignInput { enum : size_t { kValue }; };

}  // namespace

AddOp::AddOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value 1", 0.0f);
    AddFloatInput("Value 2", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<AddFunction>());
    FinishDeclaration();
}

void AddOp::AddFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    EvaluateBinary(*sources[AddInput::kValue1], *sources[AddInput::kValue2], time, ctx,
                   [](float a, float b) { return a + b; });
}

SubOp::SubOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value 1", 0.0f);
    AddFloatInput("Value 2", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<SubFunction>());
    FinishDeclaration();
}

void SubOp::SubFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    EvaluateBinary(*sources[SubInput::kValue1], *sources[SubInput::kValue2], time, ctx,
                   [](float a, float b) { return a - b; });
}

MulOp::MulOp() {
    category = OperatorCategory::Value;
    // Defaults of 1 mean an unconnected input leaves the product unchanged.
    AddFloatInput("Value 1", 1.0f);
    AddFloatInput("Value 2", 1.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<MulFunction>());
    FinishDeclaration();
}

void MulOp::MulFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    EvaluateBinary(*sources[MulInput::kValue1], *sources[MulInput::kValue2], time, ctx,
                   [](float a, float b) { return a * b; });
}

DivOp::DivOp() {
    category = OperatorCategory::Value;
    // Both inputs default to 1, so an unconnected divisor divides by 1.
    AddFloatInput("Value 1", 1.0f);
    AddFloatInput("Value 2", 1.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<DivFunction>());
    FinishDeclaration();
}

void DivOp::DivFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    EvaluateBinary(*sources[DivInput::kValue1], *sources[DivInput::kValue2], time, ctx,
                   [](float a, float b) { return a / b; });
}

FloorOp::FloorOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<FloorFunction>());
    FinishDeclaration();
}

void FloorOp::FloorFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float a = EvaluateFloat(*sources[FloorInput::kValue], time, ctx);
    // For example, 3.7 gives 3 and -0.2 gives -1.
    ctx.resultRegister = FloorValue(a);
}

ModOp::ModOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value 1", 1.0f);
    AddFloatInput("Value 2", 1.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<ModFunction>());
    FinishDeclaration();
}

void ModOp::ModFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // std::fmod keeps the sign of the dividend: fmod(-7, 3) is -1, not 2.
    EvaluateBinary(*sources[ModInput::kValue1], *sources[ModInput::kValue2], time, ctx,
                   [](float a, float b) { return std::fmod(a, b); });
}

AbsOp::AbsOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<AbsFunction>());
    FinishDeclaration();
}

void AbsOp::AbsFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float a = EvaluateFloat(*sources[AbsInput::kValue], time, ctx);
    ctx.resultRegister = std::fabs(a);
}

ClampOp::ClampOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    AddFloatInput("Min", 0.0f);
    AddFloatInput("Max", 1.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<ClampFunction>());
    FinishDeclaration();
}

void ClampOp::ClampFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float a = EvaluateFloat(*sources[ClampInput::kValue], time, ctx);
    const float b = EvaluateFloat(*sources[ClampInput::kMin], time, ctx);
    const float c = EvaluateFloat(*sources[ClampInput::kMax], time, ctx);
    // Max is applied before min, so when Min exceeds Max the result is Min. Value 5, Min 3, Max 1
    // gives max(min(1, 5), 3) = 3.
    ctx.resultRegister = std::max(std::min(c, a), b);
}

PowOp::PowOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Base", 0.0f);
    // Exponent defaults to 1, so an unconnected exponent returns the base's magnitude.
    AddFloatInput("Exponent", 1.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<PowFunction>());
    FinishDeclaration();
}

void PowOp::PowFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The base's absolute value is used. This avoids the NaN std::pow gives for a negative base
    // with a non-integer exponent, but it also drops the sign. Base -8 with exponent 1/3 gives 2,
    // and base -2 with exponent 3 gives 8, not -8.
    EvaluateBinary(*sources[PowInput::kBase], *sources[PowInput::kExponent], time, ctx,
                   [](float a, float b) { return std::pow(std::fabs(a), b); });
}

SignOp::SignOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<SignFunction>());
    FinishDeclaration();
}

void SignOp::SignFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float a = EvaluateFloat(*sources[SignInput::kValue], time, ctx);
    // Zero counts as negative, so 0 gives -1. NaN fails the comparison and gives 1.
    ctx.resultRegister = a <= 0.0f ? -1.0f : 1.0f;
}
