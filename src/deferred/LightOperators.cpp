/*
 * Registers four graph operators and evaluates them. The three light operators read their float
 * inputs, pack them into a light record and append it to the frame lists in the context, then
 * evaluate their own scene input. The light pass aims the context's targets at the G-buffer and
 * evaluates its scene, which draws the meshes and runs any light operators upstream. Unless
 * loading, it then sizes an accumulation image to the G-buffer and hands it to the light manager's
 * composite, which writes into the current image. Each input enum below must follow the order of
 * the Add*Input calls in its constructor.
 */
#include "deferred/LightOperators.h"

#include "base/Diagnostics.h"
#include "deferred/DeferredResources.h"
#include "deferred/GBufferSet.h"
#include "graph/FrameLists.h"
#include "deferred/LightManager.h"
#include "graph/OperatorInputs.h"
#include "device/GpuResource.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"

namespace {

// These are namespace-scope objects, so they are constructed during static initialization, before
// main runs.
const OperatorRegistration<LightPassOp> kLightPassRegistration("LightPass");
const OperatorRegistration<DirLightOp> kDirLightRegistration("DirLight");
const OperatorRegistration<PointLightOp> kPointLightRegistration("PointLight");
const OperatorRegistration<SpotLightOp> kSpotLightRegistration("SpotLight");

// Input positions, in the order the constructors declare them.
struct LightPassInput { enum : size_t { kSceneIn, kEnvMap }; };
// Direction, position and color each take three consecutive slots (X, Y, Z or R, G, B), so the
// next position is offset by 3: kInScene 0, kDirection 1, kColor 4, kCastShadows 7, kBrightness 8.
struct DirLightInput {
    enum : size_t { kInScene, kDirection, kColor = kDirection + 3, kCastShadows = kColor + 3, kBrightness };
};
// Gives kSceneIn 0, kPosition 1, kColor 4, kRadius 7, kBrightness 8, then the three scattering
// inputs at 9, 10 and 11, twelve inputs in all.
struct PointLightInput {
    enum : size_t { kSceneIn, kPosition, kColor = kPosition + 3, kRadius = kColor + 3, kBrightness, kScattMultiplier,
                    kScattDensity, kScattFalloff };
};
// Gives kPosition 1, kDirection 4, kColor 7, kAngle 10, kFarPlane 11, kBrightness 12, kCastShadows
// 13, scattering inputs at 14 to 17 and kScattSteps 18, matching the nineteen inputs the
// constructor adds.
struct SpotLightInput {
    enum : size_t { kSceneIn, kPosition, kDirection = kPosition + 3, kColor = kDirection + 3, kAngle = kColor + 3,
                    kFarPlane, kBrightness, kCastShadows, kScattMultiplier, kScattDensity, kScattFalloff, kScattShadows,
                    kScattSteps };
};

// Reads the three float inputs at first, first + 1 and first + 2 as x, y and z, so the caller's
// index must leave room for all three.
Vector3 EvaluateVector(const SourceList& sources, size_t first, float time, RenderContext& ctx) {
    Vector3 v;
    v.x = EvaluateFloat(*sources[first], time, ctx);
    v.y = EvaluateFloat(*sources[first + 1], time, ctx);
    v.z = EvaluateFloat(*sources[first + 2], time, ctx);
    return v;
}

}  // namespace

// ---- LightPass -----------------------------------------------------------------------------------

LightPassOp::LightPassOp() {
    category = OperatorCategory::Render;
    AddSceneInput("SceneIn");
    AddImageInput("EnvMap");
    // Evaluating the image output renders the scene into the G-buffer and then lights it.
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<LightPassFunction>());
    FinishDeclaration();
}

void LightPassOp::LightPassFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Meshes of the scene draw into the chain's G-buffer with the default program.
    ctx.currentProgram = nullptr;
    // Without a G-buffer the bound targets are left unchanged, and the lighting stage later
    // returns at its G-buffer check.
    if (ctx.gbuffer) {
        TargetSet targets;
        // One color target per G-buffer slot. The rectangle turns the region's size into edges;
        // for example, x 100 and width 200 give left 100 and right 300.
        for (int i = 0; i < GBufferSet::kCount; ++i) targets.colorTargets[i] = ctx.gbuffer->Target(i);
        targets.depthTarget = ctx.depthTarget;
        targets.left = ctx.region.x;
        targets.top = ctx.region.y;
        targets.right = ctx.region.x + ctx.region.width;
        targets.bottom = ctx.region.y + ctx.region.height;
        ctx.targets = targets;
    }
    {
        // The braces end the profiling object's lifetime once the scene has been evaluated, so the
        // lighting work below is not counted in it.
        ProfilePass gbufferPass("G-buffer");
        // Evaluating the scene also runs the light operators upstream, which fill ctx.lists before
        // the composite reads them.
        sources[LightPassInput::kSceneIn]->Evaluate(time, ctx);
    }
    // While loading, the scene is still evaluated but nothing is lit.
    if (ctx.loading) return;

    GpuResource* destination = ctx.currentImage;
    // Lighting needs a current image that can be rendered to; otherwise the pass stops without a
    // message.
    if (!destination || !(destination->Desc().flags & ResourceDesc::kRenderTarget)) return;
    LightManager* manager = CurrentLightManager();
    if (!manager || !ctx.gbuffer || !ctx.depthTarget) return;
    GpuResource* environment = EvaluateImage(*sources[LightPassInput::kEnvMap], time, ctx);
    // A non-cube image is still passed to Composite, which uses the default environment in its
    // place. reportedEnvironment_ keeps the warning to one per function instance.
    if (environment && !(environment->Desc().flags & ResourceDesc::kCube) && !reportedEnvironment_) {
        LogLine("LightPass: \"EnvMap\" gives a %u x %u image that is not a cube map; lighting with the default "
                "environment",
                environment->Width(), environment->Height());
        reportedEnvironment_ = true;
    }
    // The accumulation image matches the G-buffer, which the light programs read texel by texel.
    GpuResource* albedo = ctx.gbuffer->Target(GBufferSet::kAlbedo);
    // Sized from the albedo target rather than the region, so texel coordinates match the
    // G-buffer.
    GpuResource& accumulation = manager->AccumulationImage(albedo->Width(), albedo->Height());
    manager->Composite(ctx, accumulation, *destination, environment);
}

// ---- DirLight ------------------------------------------------------------------------------------

DirLightOp::DirLightOp() {
    category = OperatorCategory::Render;
    AddSceneInput("InScene");
    AddFloatInput("Direction.X", 1.0f);
    AddFloatInput("Direction.Y", 1.0f);
    AddFloatInput("Direction.Z", 1.0f);
    AddColorInput("Color", 1.0f, 1.0f, 1.0f);
    AddFloatInput("Cast Shadows", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Brightness", 1.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<DirLightFunction>());
    FinishDeclaration();
}

void DirLightOp::DirLightFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    DirectionalLightRecord light;
    light.direction = EvaluateVector(sources, DirLightInput::kDirection, time, ctx);
    const Vector3 color = EvaluateVector(sources, DirLightInput::kColor, time, ctx);
    // The toggle is stored as the integer 1 or 0.
    light.castsShadows = AsBool(EvaluateFloat(*sources[DirLightInput::kCastShadows], time, ctx)) ? 1 : 0;
    const float brightness = EvaluateFloat(*sources[DirLightInput::kBrightness], time, ctx);
    // Brightness is folded into the color here. The direction above is stored as evaluated,
    // without the world transform or normalisation that the spot light applies.
    light.color[0] = color.x * brightness;
    light.color[1] = color.y * brightness;
    light.color[2] = color.z * brightness;
    ctx.lists.directionalLights.push_back(light);
    // The record is pushed before the upstream scene is evaluated, so lights inside that scene
    // follow this one in the list.
    sources[DirLightInput::kInScene]->Evaluate(time, ctx);
}

// ---- PointLight ----------------------------------------------------------------------------------

PointLightOp::PointLightOp() {
    category = OperatorCategory::Render;
    AddSceneInput("SceneIn");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddColorInput("Color", 1.0f, 1.0f, 1.0f);
    AddFloatInput("Radius", 5.0f);
    AddFloatInput("Brightness", 1.0f);
    AddFloatInput("ScattMultiplier", 0.0f);
    AddFloatInput("ScattDensity", 0.1f);
    AddFloatInput("ScattFalloff", 1.0f);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<PointLightFunction>());
    FinishDeclaration();
}

void PointLightOp::PointLightFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    PointLightRecord light;
    // The position passes through the current world transform, so a light inside a transformed
    // scene lands in world space.
    light.position = ctx.worldTransform.TransformPoint(EvaluateVector(sources, PointLightInput::kPosition, time, ctx));
    const Vector3 color = EvaluateVector(sources, PointLightInput::kColor, time, ctx);
    // The color is kept unscaled, and brightness is stored in its own field, unlike the
    // directional and spot lights.
    light.color[0] = color.x;
    light.color[1] = color.y;
    light.color[2] = color.z;
    light.radius = EvaluateFloat(*sources[PointLightInput::kRadius], time, ctx);
    light.brightness = EvaluateFloat(*sources[PointLightInput::kBrightness], time, ctx);
    // The scattering slots run density 0, multiplier 1, falloff 2, which is not the input order.
    light.scattering[1] = EvaluateFloat(*sources[PointLightInput::kScattMultiplier], time, ctx);
    light.scattering[0] = EvaluateFloat(*sources[PointLightInput::kScattDensity], time, ctx);
    light.scattering[2] = EvaluateFloat(*sources[PointLightInput::kScattFalloff], time, ctx);
    ctx.lists.pointLights.push_back(light);
    sources[PointLightInput::kSceneIn]->Evaluate(time, ctx);
}

// ---- SpotLight -----------------------------------------------------------------------------------

SpotLightOp::SpotLightOp() {
    category = OperatorCategory::Render;
    AddSceneInput("SceneIn");
    AddFloatInput("Position.X", 0.0f);
    AddFloatInput("Position.Y", 0.0f);
    AddFloatInput("Position.Z", 0.0f);
    AddFloatInput("Direction.X", 0.0f);
    AddFloatInput("Direction.Y", -1.0f);
    AddFloatInput("Direction.Z", 0.0f);
    AddColorInput("Color", 1.0f, 1.0f, 1.0f);
    AddFloatInput("Angle", 45.0f);
    AddFloatInput("FarPlane", 10.0f);
    AddFloatInput("Brightness", 10.0f);
    AddFloatInput("Cast Shadows", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("ScattMultiplier", 0.0f);
    AddFloatInput("ScattDensity", 0.1f);
    AddFloatInput("ScattFalloff", 1.0f);
    AddFloatInput("ScattShadows", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("ScattSteps", 32.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Scene, "OutScene", std::make_unique<SpotLightFunction>());
    FinishDeclaration();
}

void SpotLightOp::SpotLightFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    SpotLightRecord light;
    light.position = ctx.worldTransform.TransformPoint(EvaluateVector(sources, SpotLightInput::kPosition, time, ctx));
    const Vector3 direction = EvaluateVector(sources, SpotLightInput::kDirection, time, ctx);
    // The direction is transformed as a vector, without translation, and then normalised.
    light.direction = Normalize(ctx.worldTransform.TransformVector(direction));
    const Vector3 color = EvaluateVector(sources, SpotLightInput::kColor, time, ctx);
    light.angle = EvaluateFloat(*sources[SpotLightInput::kAngle], time, ctx);
    light.farPlane = EvaluateFloat(*sources[SpotLightInput::kFarPlane], time, ctx);
    const float brightness = EvaluateFloat(*sources[SpotLightInput::kBrightness], time, ctx);
    light.castsShadows = AsBool(EvaluateFloat(*sources[SpotLightInput::kCastShadows], time, ctx)) ? 1 : 0;
    light.scattering[1] = EvaluateFloat(*sources[SpotLightInput::kScattMultiplier], time, ctx);
    light.scattering[0] = EvaluateFloat(*sources[SpotLightInput::kScattDensity], time, ctx);
    light.scattering[2] = EvaluateFloat(*sources[SpotLightInput::kScattFalloff], time, ctx);
    // Slot 3 holds the scatter-shadows toggle as 1.0 or 0.0.
    light.scattering[3] = AsBool(EvaluateFloat(*sources[SpotLightInput::kScattShadows], time, ctx)) ? 1.0f : 0.0f;
    // ScattSteps is declared as an integer input and converted with AsInt.
    light.scatteringSteps = AsInt(EvaluateFloat(*sources[SpotLightInput::kScattSteps], time, ctx));
    // As with the directional light, brightness scales the color; for example, the default color 1
    // and brightness 10 give 10 per channel.
    light.color[0] = color.x * brightness;
    light.color[1] = color.y * brightness;
    light.color[2] = color.z * brightness;
    ctx.lists.spotLights.push_back(light);
    sources[SpotLightInput::kSceneIn]->Evaluate(time, ctx);
}
