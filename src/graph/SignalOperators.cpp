/*
 * Registers five value operators under their names and defines how each one computes a float into
 * the context's result register. Each constructor declares its inputs in the order that the index
 * enums below assume, then adds an output that carries its function object. When evaluated, a
 * function pulls its inputs with EvaluateFloat and writes ctx.resultRegister, except VarOp, which
 * lets its input's own function write the register. Random values come from FirstUnitDraw, so the
 * same truncated seed always gives the same number. Only the shake function keeps state between
 * calls, and each output holds its own copy of that state.
 */
#include "graph/SignalOperators.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "graph/OperatorRegistry.h"
#include "graph/RenderContext.h"

namespace {

// These objects are constructed during static initialisation, and each one ties a name to its
// operator type.
const OperatorRegistration<SinOp> kSinRegistration("Sin");
const OperatorRegistration<TimeOp> kTimeRegistration("Time");
const OperatorRegistration<VarOp> kVarRegistration("Var");
const OperatorRegistration<RandOp> kRandRegistration("Rand");
const OperatorRegistration<CamShakeOp> kCamShakeRegistration("CameraShake");

// Input positions, in the order the constructors declare them.
struct SinInput { enum : size_t { kValue, kAmplitude, kFrequency, kPhase, kOffset }; };
// Each enum must follow the order of its constructor's Add calls, because adding an input in the
// middle shifts every later index.
struct VarInput { enum : size_t { kValue }; };
struct RandInput { enum : size_t { kSeed, kMin, kMax }; };
struct CamShakeInput { enum : size_t { kIntensity, kSpeed }; };

}  // namespace

// A fresh generator is made on each call, so the result depends only on the seed. For example, a
// draw of 2^31 gives 0.5. Draws close to 2^32 round up to 4294967296.0f in float, so the result
// can reach 1.0.
float FirstUnitDraw(uint32_t seed) {
    std::mt19937 generator(seed);
    return float(uint32_t(generator())) / 4294967296.0f;
}

SinOp::SinOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    AddFloatInput("Amplitude", 1.0f);
    AddFloatInput("Frequency", 1.0f);
    AddFloatInput("Phase", 0.0f);
    AddFloatInput("Offset", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<SinFunction>());
    FinishDeclaration();
}

void SinOp::SinFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float value = EvaluateFloat(*sources[SinInput::kValue], time, ctx);
    const float amplitude = EvaluateFloat(*sources[SinInput::kAmplitude], time, ctx);
    const float frequency = EvaluateFloat(*sources[SinInput::kFrequency], time, ctx);
    const float phase = EvaluateFloat(*sources[SinInput::kPhase], time, ctx);
    const float offset = EvaluateFloat(*sources[SinInput::kOffset], time, ctx);
    // For example, Value 0.5, Frequency 2, Phase 0, Amplitude 3 and Offset 1 give sin(1) * 3 + 1,
    // which is about 3.52.
    ctx.resultRegister = std::sin(value * frequency + phase) * amplitude + offset;
}

TimeOp::TimeOp() {
    category = OperatorCategory::Value;
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<TimeFunction>());
    FinishDeclaration();
}

// The time is the one passed in, so a TimeOffset upstream shifts what this operator reports.
void TimeOp::TimeFunction::Evaluate(float time, const SourceList&, RenderContext& ctx) { ctx.resultRegister = time; }

VarOp::VarOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Value", 0.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<VarFunction>());
    FinishDeclaration();
}

void VarOp::VarFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // This skips EvaluateFloat: the input itself writes the register, and whatever it leaves there
    // reaches the caller unchanged.
    sources[VarInput::kValue]->Evaluate(time, ctx);
}

RandOp::RandOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Seed", 0.0f);
    AddFloatInput("Min", -1.0f);
    AddFloatInput("Max", 1.0f);
    AddOutput(PropertyType::Float, "FloatOut", std::make_unique<RandFunction>());
    FinishDeclaration();
}

void RandOp::RandFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float seed = EvaluateFloat(*sources[RandInput::kSeed], time, ctx);
    const float low = EvaluateFloat(*sources[RandInput::kMin], time, ctx);
    const float high = EvaluateFloat(*sources[RandInput::kMax], time, ctx);
    // When Min is above Max the range is empty, so Min is returned without drawing. Equal bounds
    // also give Min, through the formula below.
    if (low > high) {
        ctx.resultRegister = low;
        return;
    }
    // The seed is truncated first, so seeds 3.2 and 3.9 draw the same value. For example, a draw
    // of 0.25 with Min -1 and Max 1 gives -0.5.
    ctx.resultRegister = FirstUnitDraw(uint32_t(TruncateToInt32(seed))) * (high - low) + low;
}

CamShakeOp::CamShakeOp() {
    category = OperatorCategory::Value;
    AddFloatInput("Intensity", 1.0f);
    AddFloatInput("Speed", 1.0f);
    AddOutput(PropertyType::Float, "PosX", std::make_unique<ShakeFunction>());
    AddOutput(PropertyType::Float, "PosY", std::make_unique<ShakeFunction>());
    FinishDeclaration();
    NumberOutputs();
}

void CamShakeOp::ShakeFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float intensity = EvaluateFloat(*sources[CamShakeInput::kIntensity], time, ctx);
    const float speed = EvaluateFloat(*sources[CamShakeInput::kSpeed], time, ctx);
    const float x = time;
    // lastTime starts at -1, so the first call resets the baseline, and so does any negative time
    // or NaN. That makes dt 0 and the value 0.
    if (!(lastTime >= 0.0f) || x < 0.0f) lastTime = x;
    // Steps are capped at 1/15 s, so a jump in time moves the value at most 0.0667 * speed of the
    // way. When time goes backwards, dt is negative and the value drops to 0.
    const float dt = std::min(x - lastTime, 0.06666667f);
    float value = 0.0f;
    if (dt >= 0.0f) {
        // The target changes every 0.05 s of time, and each output index shifts the seed by 10. At
        // x = 0.12, index 0 draws with seed 2 and index 1 with seed 12.
        const float seed = float(outputIndex) * 10.0f + x * 20.0f;
        const float r = FirstUnitDraw(uint32_t(TruncateToInt32(seed)));
        const float target = (2.0f * r - 1.0f) * intensity;
        // This is a linear step toward the target: with dt 0.02, speed 1, lastValue 0 and target
        // 0.6, the result is 0.012. When dt * speed is above 1, the value passes the target.
        value = (target - lastValue) * (dt * speed) + lastValue;
    }
    lastValue = value;
    lastTime = x;
    ctx.resultRegister = value;
}
