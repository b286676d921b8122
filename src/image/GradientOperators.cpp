/*
 * Registers the "Radial" and "Gradient" image operators and one shader program for each, both
 * built from the same vertex and pixel entry names. Each operator declares the image input and two
 * four-float colour blocks first, then its own positions and radii, so that the shared index enums
 * address both layouts. Evaluate calls BeginRamp for the image step and colours, then reads the
 * operator's own inputs. It then binds the input image at pixel slot 0, fills constant buffer 0
 * with SetRampParameters plus the operator's own values, and finishes the step, which draws.
 */
#include "image/GradientOperators.h"

#include "device/ConstantBuffer.h"
#include "device/GpuResource.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"

namespace {
const OperatorRegistration<RadialOp> kRadialRegistration("Radial");
const OperatorRegistration<GradientOp> kGradientRegistration("Gradient");
// Only the vertex ("VS") and pixel ("PS") entries are named; the other stages are null.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kRadialManifest("radial", kEntries);
const ShaderProgramRegistrar kGradientManifest("gradient", kEntries);

// Input positions: both ramps declare the image and two colours (four floats each) first.
enum RampInput { kImageIn, kColor1, kColor2 = kColor1 + 4, kRampInputCount = kColor2 + 4 };
// Radial inputs follow the nine shared ones (kImageIn 0, kColor1 1..4, kColor2 5..8): Position X
// and Y at 9 and 10, inner radius at 11, outer radius at 12, the order the constructor declares
// them.
struct RadialInput { enum : size_t { kPosition = kRampInputCount, kRadiusInner = kPosition + 2, kRadiusOuter }; };
// Gradient inputs: position 1 at 9 and 10, position 2 at 11 and 12, matching the constructor's
// order.
struct GradientInput { enum : size_t { kPosition1 = kRampInputCount, kPosition2 = kPosition1 + 2 }; };

// The two colours and the shared parameters of both ramps; the caller evaluates the rest and draws.
struct Ramp {
    ImageStep step;
    float color1[4], color2[4];
};
// Each colour channel is evaluated separately from its own input, four per colour.
Ramp BeginRamp(const SourceList& sources, float time, RenderContext& ctx) {
    Ramp r;
    r.step = BeginImageStep(sources[kImageIn], time, ctx);
    for (int c = 0; c < 4; ++c) r.color1[c] = EvaluateFloat(*sources[kColor1 + size_t(c)], time, ctx);
    for (int c = 0; c < 4; ++c) r.color2[c] = EvaluateFloat(*sources[kColor2 + size_t(c)], time, ctx);
    return r;
}
void SetRampParameters(ConstantBuffer& cb, const Ramp& r, const RenderContext& ctx) {
    SetRegionParameters(cb, ctx);
    cb.Set("gColor1", r.color1);
    cb.Set("gColor2", r.color2);
    // The shader receives 1 when the step has a source image and 0 otherwise, as the ramp is drawn
    // over the input only when one is connected.
    cb.Set("gInputImageConnected", r.step.source ? 1.0f : 0.0f);
}
}  // namespace

// The two colour blocks, declared alike by both ramps.
#define QUOLM_RAMP_COLORS()                                                                        \
    for (int c = 0; c < 4; ++c) AddFloatInput(kColorNames[0][c], 1.0f);                            \
    for (int c = 0; c < 4; ++c) AddFloatInput(kColorNames[1][c], c == 3 ? 1.0f : 0.0f);

namespace {
// Names used by QUOLM_RAMP_COLORS when it expands in the constructors below. Colour 1 defaults to
// 1, 1, 1, 1 and colour 2 to 0, 0, 0, 1, so both start opaque.
const char* const kColorNames[2][4] = {{"Color 1 R", "Color 1 G", "Color 1 B", "Color 1 A"},
                                       {"Color 2 R", "Color 2 G", "Color 2 B", "Color 2 A"}};
}

RadialOp::RadialOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    // Must follow ImageIn directly: it declares the eight colour inputs that kColor1 and kColor2
    // index, at 1..8.
    QUOLM_RAMP_COLORS()
    AddFloatInput("Position X", 0.0f);
    AddFloatInput("Position Y", 0.0f);
    AddFloatInput("Radius Inner", 0.25f);
    AddFloatInput("Radius Outer", 0.75f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<RadialFunction>());
    FinishDeclaration();
}

void RadialOp::RadialFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const Ramp r = BeginRamp(sources, time, ctx);
    const float position[2] = {EvaluateFloat(*sources[RadialInput::kPosition], time, ctx),
                               EvaluateFloat(*sources[RadialInput::kPosition + 1], time, ctx)};
    const float inner = EvaluateFloat(*sources[RadialInput::kRadiusInner], time, ctx);
    const float outer = EvaluateFloat(*sources[RadialInput::kRadiusOuter], time, ctx);
    // Every input is evaluated before this check, so a missing program still evaluates its sources
    // but draws nothing.
    ShaderProgram* program = program_.Get();
    if (!program) return;
    program->SetShaderResource(kPixelStage, 0, r.step.source, ImageSamplerDesc());
    // Without constant buffer 0 the step is still finished and drawn, with whatever constants the
    // buffer held before.
    if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
        cb->Begin();
        SetRampParameters(*cb, r, ctx);
        cb->Set("gPosition", position);
        cb->Set("gRadius1", inner);
        cb->Set("gRadius2", outer);
        cb->End();
    }
    // Draws the ramp into the step's target using the program bound above.
    FinishImageStep(ctx, *program, r.step);
}

GradientOp::GradientOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    QUOLM_RAMP_COLORS()
    AddFloatInput("Position 1 X", 0.0f);
    AddFloatInput("Position 1 Y", -1.0f);
    AddFloatInput("Position 2 X", 0.0f);
    AddFloatInput("Position 2 Y", 1.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<GradientFunction>());
    FinishDeclaration();
}

void GradientOp::GradientFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const Ramp r = BeginRamp(sources, time, ctx);
    const float p1[2] = {EvaluateFloat(*sources[GradientInput::kPosition1], time, ctx),
                         EvaluateFloat(*sources[GradientInput::kPosition1 + 1], time, ctx)};
    const float p2[2] = {EvaluateFloat(*sources[GradientInput::kPosition2], time, ctx),
                         EvaluateFloat(*sources[GradientInput::kPosition2 + 1], time, ctx)};
    // As in the radial ramp, nothing is drawn without a program, though all inputs were already
    // evaluated.
    ShaderProgram* program = program_.Get();
    if (!program) return;
    program->SetShaderResource(kPixelStage, 0, r.step.source, ImageSamplerDesc());
    // Both positions go in as two-float arrays; the shared colours and region are written first,
    // between Begin and End.
    if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
        cb->Begin();
        SetRampParameters(*cb, r, ctx);
        cb->Set("gPosition1", p1);
        cb->Set("gPosition2", p2);
        cb->End();
    }
    FinishImageStep(ctx, *program, r.step);
}
