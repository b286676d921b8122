/*
 * Registers the sphere and box emitters, which share one EmitterFunction and differ only in their
 * shape inputs and compute program. Each evaluation works out a spawn count from SpawnRate and the
 * time since the last emission. It then dispatches a single group that spawns that many particles
 * into the current buffer, and MarkEmitted records the time and loop state. Turning Loop off still
 * allows one more emission, on the frame where lastLoop is still true.
 */
#include "simulation/EmitterOperators.h"

#include <algorithm>

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<SphereEmitterOp> kSphereRegistration("SphereEmitter");
const OperatorRegistration<BoxEmitterOp> kBoxRegistration("BoxEmitter");
const ShaderEntryPoints kEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "main"};
const ShaderProgramRegistrar kSphereManifest("particles//sphereEmitter", kEntries);
const ShaderProgramRegistrar kBoxManifest("particles//boxEmitter", kEntries);
}  // namespace

int64_t EmitterState::SpawnCount(float t, int32_t rate) {
    // A rate of 0 emits nothing. A negative rate asks for the whole buffer every frame and leaves
    // the carry untouched.
    if (rate == 0) return -1;
    if (rate < 0) return kParticleCount;
    float elapsed = t - lastEmission + carry;
    // Elapsed time is clamped to 0 to 0.5 s, so a long pause cannot cause a burst and a jump back
    // cannot give a negative count; a non-finite value becomes 0.
    elapsed = std::isfinite(elapsed) ? std::clamp(elapsed, 0.0f, 0.5f) : 0.0f;
    const double m = double(rate) * double(elapsed);
    const double whole = std::floor(m);
    // The fraction of a particle not spawned yet is kept as the time it stands for, so that it
    // adds to the next frame's elapsed time in the same unit.
    carry = float((m - whole) / double(rate));
    // For example, rate 30 with 0.05 s elapsed gives m = 1.5. That spawns 1 particle and carries
    // 0.5/30 ≈ 0.0167 s. The count is capped at kParticleCount.
    return int64_t(std::min(whole, double(kParticleCount)));
}

SphereEmitterOp::SphereEmitterOp() {
    category = OperatorCategory::Render;
    AddFloatInput("Radius", 2.0f);
    AddFloatInput("MaxLifetime", 5.0f);
    AddFloatInput("Speed", 5.0f);
    AddFloatInput("Loop", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("SpawnRate", -1.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<EmitterFunction>(false));
    FinishDeclaration();
}

BoxEmitterOp::BoxEmitterOp() {
    category = OperatorCategory::Render;
    AddFloatInput("SizeX", 1.0f);
    AddFloatInput("SizeY", 1.0f);
    AddFloatInput("SizeZ", 1.0f);
    AddFloatInput("MaxLifetime", 5.0f);
    AddFloatInput("Speed", 5.0f);
    AddFloatInput("Loop", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("SpawnRate", -1.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<EmitterFunction>(true));
    FinishDeclaration();
}

EmitterFunction::EmitterFunction(bool box)
    : box_(box), program_(box ? "particles//boxEmitter" : "particles//sphereEmitter", kEntries) {
    program_.Get();
}

void EmitterFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    if (!ctx.particleBuffer) return;
    // Input offsets follow the constructors. For the sphere, Radius is at 0, so Loop is 3 and
    // SpawnRate is 4. For the box, the sizes are at 0 to 2, so Loop is 5 and SpawnRate is 6.
    const size_t shapeInputs = box_ ? 3 : 1;
    const size_t loopInput = shapeInputs + 2, rateInput = shapeInputs + 3;
    const float loop = EvaluateFloat(*sources[loopInput], time, ctx);
    // A particle reset re-arms emission and drops the carry, but lastEmission stays as it was and
    // nothing spawns this frame.
    if (ctx.particleReset) {
        state_.lastLoop = true;
        state_.carry = 0.0f;
        return;
    }
    const bool loopOn = loop > 0.5f;
    if (!loopOn && !state_.lastLoop) return;
    const int32_t rate = AsInt(EvaluateFloat(*sources[rateInput], time, ctx));
    if (rate == INT32_MIN) return;  // NaN or out of range: no sensible count
    const int64_t count = state_.SpawnCount(time, rate);
    // Rate 0 returns here without MarkEmitted, so lastEmission keeps its old value; the 0.5 s
    // clamp bounds the catch-up when the rate returns. A count of 0 continues on, so the clock
    // still advances.
    if (count < 0) return;

    float shape[3];
    for (size_t i = 0; i < shapeInputs; ++i) shape[i] = FiniteOr(EvaluateFloat(*sources[i], time, ctx), 0.0f);
    const float maxLifetime = FiniteOr(EvaluateFloat(*sources[shapeInputs], time, ctx), 0.0f);
    const float speed = FiniteOr(EvaluateFloat(*sources[shapeInputs + 1], time, ctx), 0.0f);

    ShaderProgram* program = program_.Get();
    // When loading or without a program, the dispatch is skipped but MarkEmitted still runs, so
    // those particles are never spawned later.
    if (program && !ctx.loading && count > 0) {
        if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
            cb->Begin();
            // The production time seeds the positions, so a capture draws the same particles every run.
            cb->Set("gTime", float(ctx.clock.time));
            if (box_) {
                // gSize takes all three floats; for the sphere only shape[0] is filled and sent.
                cb->Set("gSize", shape);
            } else {
                cb->Set("gRadius", shape[0]);
            }
            cb->Set("gMaxLifeTime", maxLifetime);
            cb->Set("gSpeed", speed);
            cb->Set("gSpawnCount", int32_t(count));
            cb->SetMatrix("gWorld", ctx.worldTransform);
            cb->End();
        }
        DrawContext& draw = CurrentAdapter()->GetDrawContext();
        ScopedDebugGroup group(draw, box_ ? "BoxEmitter" : "SphereEmitter");
        ProfilePass profilePass("Simulation: particle emitters");
        program->SetUnorderedAccess(0, ctx.particleBuffer);
        // One group: tickets are counted over the whole buffer in index order.
        draw.Dispatch(*program, 1, 1);
        program->SetUnorderedAccess(0, nullptr);
    }
    state_.MarkEmitted(time, loopOn);
}
