/*
 * Runs one GPU particle system per operator. The function owns a structured buffer of
 * kParticleCount records, created zeroed with a counter. Each evaluation swaps that buffer into
 * the render context's particle fields and lets the emitter and affector inputs act on it. It then
 * dispatches the update compute program with gravity, time scale, plane height and a clamped time
 * step, evaluates the renderer input and restores the context. The step is measured from the
 * previous non-loading evaluation, and Rewind replaces the buffer and forgets that time.
 */
#include "simulation/ParticleSystemOp.h"

#include <algorithm>
#include <vector>

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/ResourceDesc.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<ParticleSysOp> kRegistration("ParticleSystem");
// Only the last slot, the compute entry point "main", is set; the update program has no graphics
// stages.
const ShaderEntryPoints kUpdateEntries{nullptr, nullptr, nullptr, nullptr, nullptr, "main"};
const ShaderProgramRegistrar kUpdateManifest("particles//update2", kUpdateEntries);

// Positions match the order of the Add*Input calls in the constructor, since sources is indexed by
// them.
enum Input { kEmitter, kAffector, kRenderer, kReset, kGravityX, kGravityY, kGravityZ, kTimeScale, kPlaneHeight };
}  // namespace

ParticleSysOp::ParticleSysOp() {
    category = OperatorCategory::Render;
    AddSceneInput("Emitter");
    AddSceneInput("Affector");
    AddSceneInput("Renderer");
    AddFloatInput("Reset", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Gravity.X", 1.0f);
    AddFloatInput("Gravity.Y", 0.0f);
    AddFloatInput("Gravity.Z", 0.0f);
    AddFloatInput("TimeScale", 1.0f);
    AddFloatInput("PlaneHeight", 0.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<ParticleSysFunction>());
    FinishDeclaration();
}

ParticleSysOp::ParticleSysFunction::ParticleSysFunction() : update_("particles//update2", kUpdateEntries) {
    // Asks for the update program at construction and creates the buffer if an adapter already
    // exists; otherwise Evaluate creates it later.
    update_.Get();
    EnsureBuffer();
}
ParticleSysOp::ParticleSysFunction::~ParticleSysFunction() = default;

bool ParticleSysOp::ParticleSysFunction::EnsureBuffer() {
    if (buffer_) return true;
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return false;
    // Zeroed records are dead particles; the counter hands out spawn tickets to the emitters.
    const std::vector<uint8_t> zeros(size_t(kParticleCount) * kParticleBytes, 0);
    buffer_ = GpuResource::CreateStructuredBuffer(adapter, kParticleCount, kParticleBytes, zeros.data(),
                                                  ResourceDesc::kUavCounter);
    return true;
}

void ParticleSysOp::ParticleSysFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Reset is read before the buffer check, so that input is evaluated even when no adapter
    // exists yet.
    const float reset = EvaluateFloat(*sources[kReset], time, ctx);
    if (!EnsureBuffer()) return;

    // Every particle field is saved, so a system nested in another system's inputs leaves the
    // outer buffer, count, reset flag and transforms as it found them.
    GpuResource* const previousBuffer = ctx.particleBuffer;
    const uint32_t previousCount = ctx.particleCount;
    const bool previousReset = ctx.particleReset;
    const Matrix4 previousWorld = ctx.particleWorld, previousPreviousWorld = ctx.particlePreviousWorld;
    // These particles are given identity transforms, unlike the point operators, which pass the
    // current world transform.
    ctx.particleWorld = Matrix4::Identity();
    ctx.particlePreviousWorld = Matrix4::Identity();
    ctx.particleBuffer = buffer_.get();
    // The count is the full capacity, not a live count; dead particles are zeroed records inside
    // it.
    ctx.particleCount = kParticleCount;
    ctx.particleReset = reset > 0.0f;

    // Emitters and affectors act before the update dispatch and the renderer after it, so what is
    // drawn includes this evaluation's step.
    sources[kEmitter]->Evaluate(time, ctx);
    sources[kAffector]->Evaluate(time, ctx);

    // Steps follow evaluation time: going back in time or a non-finite time advances nothing.
    float dt = hasLastTime_ ? time - lastTime_ : 0.0f;
    // Example: last time 2.00 and time 2.50 give 0.5, clamped to 0.1; time 1.90 gives -0.1,
    // clamped to 0; a NaN difference becomes 0.
    dt = std::isfinite(dt) ? std::clamp(dt, 0.0f, 0.1f) : 0.0f;

    const Vector3 gravity = FiniteOr(Vector3{EvaluateFloat(*sources[kGravityX], time, ctx),
                                             EvaluateFloat(*sources[kGravityY], time, ctx),
                                             EvaluateFloat(*sources[kGravityZ], time, ctx)},
                                     Vector3{});
    // A non-finite time scale becomes 0 and a non-finite plane height becomes -1.0e30; non-finite
    // gravity falls back to a default-constructed vector.
    const float timeScale = FiniteOr(EvaluateFloat(*sources[kTimeScale], time, ctx), 0.0f);
    const float planeHeight = FiniteOr(EvaluateFloat(*sources[kPlaneHeight], time, ctx), -1.0e30f);

    ShaderProgram* program = update_.Get();
    // During loading nothing is dispatched, but the emitter, affector and renderer inputs are
    // still evaluated.
    if (program && !ctx.loading) {
        if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
            const float g[3] = {gravity.x, gravity.y, gravity.z};
            cb->Begin();
            cb->Set("gDeltaTime", dt);
            // gReset comes from the same test as ctx.particleReset, sent as 1 or 0.
            cb->Set("gReset", reset > 0.0f ? 1.0f : 0.0f);
            cb->Set("gGravity", g);
            cb->Set("gTimeScale", timeScale);
            cb->Set("gPlaneHeight", planeHeight);
            cb->End();
        }
        DrawContext& draw = CurrentAdapter()->GetDrawContext();
        ScopedDebugGroup group(draw, "ParticleSystem update");
        ProfilePass profilePass("Simulation: particle update");
        program->SetUnorderedAccess(0, buffer_.get());
        draw.Dispatch(*program, kParticleGroups, 1);
        // Clears the write slot so the buffer is not left bound as the update's output while the
        // renderer input evaluates.
        program->SetUnorderedAccess(0, nullptr);
    }

    sources[kRenderer]->Evaluate(time, ctx);

    ctx.particleBuffer = previousBuffer;
    ctx.particleCount = previousCount;
    ctx.particleReset = previousReset;
    ctx.particleWorld = previousWorld;
    ctx.particlePreviousWorld = previousPreviousWorld;
    // Warm-up evaluations are not production time: counting them would make the first frame
    // step the longest step allowed.
    if (std::isfinite(time) && !ctx.loading) {
        lastTime_ = time;
        hasLastTime_ = true;
    }
}

void ParticleSysOp::ParticleSysFunction::Rewind() {
    // A new buffer is all dead particles with a zero counter, as at creation.
    buffer_.reset();
    EnsureBuffer();
    // Cleared so the first evaluation after a rewind takes a zero step instead of the gap back to
    // the old time.
    hasLastTime_ = false;
}
