/*
 * Registers the "RayMarching" operator, which takes a shader path and eight float parameters and
 * outputs a scene function. When evaluated, the function reloads its program only when the path
 * changes. It then fills constant buffer 1 with time, resolution, the parameters and the camera's
 * position and forward axis, and draws three vertices full-screen into the context's targets. It
 * draws nothing without a vertex and pixel stage, the deferred resources or a G-buffer.
 */
#include "deferred/RayMarchingOp.h"

#include "deferred/DeferredResources.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"

namespace {
const OperatorRegistration<RayMarchingOp> kRegistration("RayMarching");
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
// Registers the example shader's path with the vertex and pixel entry points.
const ShaderProgramRegistrar kExampleManifest("data/shaders/raymarch_spheres.hlsl", kEntries);

// Input positions: the shader path, then Param1 and Param2 (four floats each).
enum RayMarchingInput { kFilepath, kParam1, kParam2 = kParam1 + 4, kParamCount = 8 };
}  // namespace

RayMarchingOp::RayMarchingOp() {
    category = OperatorCategory::Render;
    AddTextInput("Filepath", "", PropertyFlags::ShaderPath);
    for (const char* name : {"Param1.X", "Param1.Y", "Param1.Z", "Param1.W", "Param2.X", "Param2.Y", "Param2.Z",
                             "Param2.W"})
        AddFloatInput(name, 1.0f);
    AddOutput(PropertyType::Scene, "SceneOut", std::make_unique<RayMarchFunction>());
    FinishDeclaration();
}

RayMarchingOp::RayMarchFunction::RayMarchFunction() = default;
RayMarchingOp::RayMarchFunction::~RayMarchFunction() = default;

void RayMarchingOp::RayMarchFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string path = EvaluateText(*sources[kFilepath], time, ctx);
    // loaded_ forces a load on the first evaluation even for an empty path; a failed load is not
    // retried until the path changes.
    if (!loaded_ || path != path_) {
        path_ = path;
        loaded_ = true;
        if (LoadProgramByPath(path, kEntries, program_)) {
            // The program takes the context's render state when loaded, so later changes to
            // ctx.renderState do not reach it until the next load.
            if (Adapter* adapter = CurrentAdapter()) program_->renderState = adapter->GetRenderState(ctx.renderState);
        }
    }
    if (!program_ || !program_->HasStage(kVertexStage) || !program_->HasStage(kPixelStage)) return;
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred || !ctx.gbuffer) return;

    float params[kParamCount];
    // The parameter sources are evaluated before the loading check, so they also run while
    // loading.
    for (int i = 0; i < kParamCount; ++i) params[i] = EvaluateFloat(*sources[kParam1 + size_t(i)], time, ctx);
    // During loading, nothing is drawn and no constants are written.
    if (ctx.loading) return;

    // Sets the deferred pass's per-draw constants before buffer 1 is filled.
    deferred->pass.SetPerDrawParameters(*program_, ctx);
    if (ConstantBuffer* cb = program_->GetConstantBuffer(1)) {
        const Matrix4& camera = ctx.camera.camera;
        const float resolution[2] = {float(ctx.region.width), float(ctx.region.height)};
        // Position comes from the camera matrix's translation row and direction from its third
        // axis row.
        const float position[3] = {camera.m[3][0], camera.m[3][1], camera.m[3][2]};
        const float forward[3] = {camera.m[2][0], camera.m[2][1], camera.m[2][2]};
        cb->Begin();
        cb->Set("gTime", time);
        cb->Set("gResolution", resolution);
        // Each parameter group goes as four floats, from offsets 0 and 4 of params.
        cb->Set("gParam1", &params[0], sizeof(float) * 4);
        cb->Set("gParam2", &params[4], sizeof(float) * 4);
        cb->Set("gCamPos", position);
        cb->Set("gCamDir", forward);
        cb->Set("gFOV", ctx.camera.fieldOfView);
        cb->End();
    }
    DrawContext& draw = deferred->adapter.GetDrawContext();
    draw.BindTargets(ctx.targets);
    // Targets are bound only around this draw and unbound right after it.
    draw.DrawFullScreen(*program_, 3);
    draw.UnbindTargets();
}
