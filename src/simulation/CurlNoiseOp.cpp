/*
 * Pushes the current particles with a compute program. It reads three float inputs and passes
 * them, together with the clock time and delta, to a dispatch over the current particle buffer.
 * The inputs are evaluated before any early return, so their sources run every frame, even when
 * there is no particle buffer or a load is in progress. Any input value that is not finite becomes
 * 0.
 */
#include "simulation/CurlNoiseOp.h"

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<CurlNoiseOp> kRegistration("CurlNoise");

// Input positions, in the order the constructor declares them.
enum CurlNoiseInput { kTurbulence, kNoiseScale, kScale };

const ShaderEntryPoints kEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "main"};
const ShaderProgramRegistrar kManifest("particles//curlNoise", kEntries);
}  // namespace

CurlNoiseOp::CurlNoiseOp() {
    category = OperatorCategory::Render;
    AddFloatInput("Turbulence", 1.0f);
    AddFloatInput("NoiseScale", 10.0f);
    AddFloatInput("Scale", 0.1f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<CurlNoiseFunction>());
    FinishDeclaration();
}

// Get is called here to request the program at construction; Evaluate calls Get again and skips
// the frame while it returns null.
CurlNoiseOp::CurlNoiseFunction::CurlNoiseFunction() : program_("particles//curlNoise", kEntries) { program_.Get(); }

void CurlNoiseOp::CurlNoiseFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float turbulence = FiniteOr(EvaluateFloat(*sources[kTurbulence], time, ctx), 0.0f);
    const float noiseScale = FiniteOr(EvaluateFloat(*sources[kNoiseScale], time, ctx), 0.0f);
    const float scale = FiniteOr(EvaluateFloat(*sources[kScale], time, ctx), 0.0f);
    // Nothing is dispatched without a particle system in scope or while loading.
    if (!ctx.particleBuffer || ctx.loading) return;
    ShaderProgram* program = program_.Get();
    if (!program) return;
    if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gTurbulence", turbulence);
        cb->Set("gNoiseScale", noiseScale);
        cb->Set("gScale", scale);
        cb->Set("gTime", float(ctx.clock.time));
        cb->Set("gDelta", ctx.clock.delta);
        cb->End();
    }
    DrawContext& draw = CurrentAdapter()->GetDrawContext();
    ScopedDebugGroup group(draw, "CurlNoise");
    ProfilePass profilePass("Simulation: particle forces");
    program->SetUnorderedAccess(0, ctx.particleBuffer);
    // kParticleGroups groups along x cover the buffer. The slot is cleared afterwards so the
    // buffer is not left bound as an unordered-access view.
    draw.Dispatch(*program, kParticleGroups, 1);
    program->SetUnorderedAccess(0, nullptr);
}
