/*
 * Renders the fluids of a captured scene as a screen-space liquid surface over the input image.
 * Evaluate runs the image input, then runs the scene under a FluidCapture so fluids hand over
 * their particle buffers instead of drawing. Next it splats each fluid's particles as points into
 * a depth target using min blending and a thickness target using additive blending. Both are
 * blurred horizontally, then vertically. Finally the surface is composited onto the image, reading
 * a copy of the image and testing against the scene depth. The two depth and two thickness
 * targets, and the copy, are kept between frames and rebuilt only when their size or format
 * changes.
 */
#include "simulation/FluidSurfaceOp.h"

#include <algorithm>
#include <cmath>

#include "deferred/LightManager.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/MeshBuffers.h"
#include "device/RenderState.h"
#include "device/ResourceDesc.h"
#include "device/SamplerDesc.h"
#include "device/ShaderManifest.h"
#include "device/assets/FormatCode.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"
#include "simulation/FluidCapture.h"

namespace {

const OperatorRegistration<FluidSurfaceOp> kRegistration("FluidSurface");

const ShaderEntryPoints kSplat{"VSSplat", nullptr, nullptr, "GSSplat", "PSSplat", nullptr};
const ShaderEntryPoints kSmooth{"VSFull", nullptr, nullptr, nullptr, "PSSmooth", nullptr};
const ShaderEntryPoints kComposite{"VSFull", nullptr, nullptr, nullptr, "PSComposite", nullptr};
const ShaderProgramRegistrar kManifest[] = {
    {"fluidSurface", kSplat}, {"fluidSurface", kSmooth}, {"fluidSurface", kComposite}};

// Input positions, in the order the constructor declares them.
enum Input {
    kImageIn, kSceneIn, kRadius, kSmoothing, kAbsorptionR, kAbsorptionG, kAbsorptionB,
    kColorR, kColorG, kColorB, kRefraction, kScreen
};

// Nearest depth wins by min blending; chord lengths add up to the thickness.
RenderStateDesc SplatStateDesc() {
    RenderStateDesc desc{};
    // Independent blending lets target 0 (depth) take min and target 1 (thickness) take add within
    // the same draw.
    desc.flags = RenderStateDesc::kIndependentBlend;
    desc.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Min);
    desc.alphaBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Min);
    desc.colorBlend[1] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    desc.alphaBlend[1] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    return desc;
}

RenderStateDesc SmoothStateDesc() { return RenderStateDesc{}; }

// The surface stands in front of the scene or not at all, and leaves its depth for later passes.
RenderStateDesc CompositeStateDesc() {
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite;
    desc.depthFunc = Compare::LessEqual;
    return desc;
}

void Fit(Adapter& adapter, std::unique_ptr<GpuResource>& target, uint32_t width, uint32_t height) {
    // Targets are reallocated only when the size differs, so a steady Screen % reuses them from
    // frame to frame.
    if (target && target->Width() == width && target->Height() == height) return;
    ResourceDesc desc = MakeResourceDesc(
        ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kRenderTarget, FormatCode::R32F, width,
        height);
    desc.mipCount = 1;
    target = std::make_unique<GpuResource>(&adapter, desc);
}

void CopyOf(Adapter& adapter, std::unique_ptr<GpuResource>& copy, const GpuResource& source) {
    // The copy is recreated whenever its size or format differs from the source, so CopyFrom
    // always gets a matching resource.
    if (!copy || copy->Width() != source.Width() || copy->Height() != source.Height() ||
        copy->Desc().format != source.Desc().format)
        copy = std::make_unique<GpuResource>(&adapter, source.Desc());
    copy->CopyFrom(source);
}

SamplerDesc LinearClamp() {
    SamplerDesc desc = DefaultSamplerDesc(SamplerFilter::Linear);
    // Clamp addressing stops offset lookups near the border from wrapping around to the opposite
    // edge of the scene copy.
    desc.packed |= SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp);
    return desc;
}

// Only the two color targets and the extent from the origin are set; this helper binds no depth
// target.
TargetSet Targets(GpuResource* first, GpuResource* second, int32_t width, int32_t height) {
    TargetSet targets;
    targets.colorTargets[0] = first;
    targets.colorTargets[1] = second;
    targets.right = width;
    targets.bottom = height;
    return targets;
}

}  // namespace

FluidSurfaceOp::FluidSurfaceOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddSceneInput("SceneIn");
    AddFloatInput("Radius", 0.03f);
    AddFloatInput("Smoothing", 0.08f);
    AddFloatInput("Absorption.R", 3.0f);
    AddFloatInput("Absorption.G", 0.9f);
    AddFloatInput("Absorption.B", 0.35f);
    AddFloatInput("Color.R", 0.02f);
    AddFloatInput("Color.G", 0.12f);
    AddFloatInput("Color.B", 0.2f);
    AddFloatInput("Refraction", 0.06f);
    AddFloatInput("Screen %", 100.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<FluidSurfaceFunction>());
    FinishDeclaration();
}

FluidSurfaceOp::FluidSurfaceFunction::FluidSurfaceFunction()
    : splat_("fluidSurface", kSplat), smooth_("fluidSurface", kSmooth), composite_("fluidSurface", kComposite) {}

FluidSurfaceOp::FluidSurfaceFunction::~FluidSurfaceFunction() = default;

void FluidSurfaceOp::FluidSurfaceFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The image input runs first, and its result is read from ctx.currentImage before the scene
    // can replace it; it is put back after the scene runs.
    sources[kImageIn]->Evaluate(time, ctx);
    GpuResource* image = ctx.currentImage;
    auto value = [&](int input, float fallback) {
        return FiniteOr(EvaluateFloat(*sources[input], time, ctx), fallback);
    };
    // Radius, smoothing, absorption and colour are clamped to be non-negative; refraction passes
    // through and may be negative.
    const float radius = std::max(value(kRadius, 0.0f), 0.0f);
    const float smoothing = std::max(value(kSmoothing, 0.0f), 0.0f);
    const float absorption[4] = {std::max(value(kAbsorptionR, 0.0f), 0.0f), std::max(value(kAbsorptionG, 0.0f), 0.0f),
                                 std::max(value(kAbsorptionB, 0.0f), 0.0f), 0.0f};
    const float scatter[4] = {std::max(value(kColorR, 0.0f), 0.0f), std::max(value(kColorG, 0.0f), 0.0f),
                              std::max(value(kColorB, 0.0f), 0.0f), 0.0f};
    const float refraction = value(kRefraction, 0.0f);
    const float percent = value(kScreen, 100.0f);

    // The scene runs under a capture even when nothing can be drawn, so its fluids keep stepping
    // with production time.
    FluidCapture capture;
    // The current program and targets are saved and restored around the scene, since its
    // evaluation may rebind them.
    ShaderProgram* savedProgram = ctx.currentProgram;
    const TargetSet savedTargets = ctx.targets;
    sources[kSceneIn]->Evaluate(time, ctx);
    ctx.targets = savedTargets;
    ctx.currentProgram = savedProgram;
    ctx.currentImage = image;

    Adapter* adapter = CurrentAdapter();
    // The scene has already run at this point. Nothing is drawn while loading, without an adapter,
    // image or scene depth, or when no fluid was captured.
    if (ctx.loading || !adapter || !image || !ctx.depthTarget || capture.Fluids().empty()) return;
    ShaderProgram* splat = splat_.Get();
    ShaderProgram* smooth = smooth_.Get();
    ShaderProgram* composite = composite_.Get();
    if (!splat || !smooth || !composite) return;
    const Region region = ctx.region;
    const float s = std::clamp(percent * 0.01f, 0.0f, 1.0f);  // NaN was made 100 above
    // For example, a 1280 x 720 region at 50 % gives 640 x 360 targets. At 0 % the size is zero
    // and the function returns.
    const int32_t width = int32_t(float(region.width) * s), height = int32_t(float(region.height) * s);
    if (width <= 0 || height <= 0) return;
    for (auto& target : depth_) Fit(*adapter, target, uint32_t(width), uint32_t(height));
    for (auto& target : thickness_) Fit(*adapter, target, uint32_t(width), uint32_t(height));
    // Each program's render state is created once and kept on the program.
    if (!splat->renderState) splat->renderState = adapter->GetRenderState(SplatStateDesc());
    if (!smooth->renderState) smooth->renderState = adapter->GetRenderState(SmoothStateDesc());
    if (!composite->renderState) composite->renderState = adapter->GetRenderState(CompositeStateDesc());

    DrawContext& draw = adapter->GetDrawContext();
    ScopedDebugGroup group(draw, "FluidSurface");
    ProfilePass profilePass("FluidSurface");
    // The camera of the first fluid: the one its scene was seen with.
    const CameraBlock& camera = capture.Fluids().front().camera;
    const Matrix4 view = Matrix4::ViewFromCamera(camera.camera);
    const float fluidSize[2] = {float(width), float(height)};
    // The fluid, region and image sizes differ whenever Screen % is below 100 or the region covers
    // only part of the image, so all three are passed.
    const float sceneOrigin[2] = {float(region.x), float(region.y)};
    const float sceneSize[2] = {float(region.width), float(region.height)};
    const float imageSize[2] = {float(image->Width()), float(image->Height())};
    float light[4] = {0, 0, 0, 0}, lightColor[4] = {0, 0, 0, 0};
    // Only the first directional light is used. Its direction is negated and normalized. A
    // zero-length or non-finite direction leaves both light and colour at zero; light.w is 1 only
    // when a light was taken.
    if (!ctx.lists.directionalLights.empty()) {
        const DirectionalLightRecord& sun = ctx.lists.directionalLights.front();
        const float length = std::sqrt(sun.direction.x * sun.direction.x + sun.direction.y * sun.direction.y +
                                       sun.direction.z * sun.direction.z);
        if (length > 1e-6f && std::isfinite(length)) {
            light[0] = -sun.direction.x / length;
            light[1] = -sun.direction.y / length;
            light[2] = -sun.direction.z / length;
            light[3] = 1.0f;
            std::copy(sun.color, sun.color + 3, lightColor);
        }
    }
    LightManager* manager = CurrentLightManager();
    GpuResource* environment = manager ? manager->EnvironmentLitWith() : nullptr;
    // x is 1 only when the light manager supplies an environment, which is then bound at slot 5.
    const float environmentState[4] = {environment ? 1.0f : 0.0f, 0, 0, 0};
    // One constant-buffer fill is shared by all three programs. Only the world matrix and
    // direction differ: the splat uses each fluid's world, and smoothing uses the blur axis.
    auto parameters = [&](ShaderProgram& program, const Matrix4& world, float dx, float dy) {
        const float direction[2] = {dx, dy};
        ConstantBuffer* cb = program.GetConstantBuffer(0);
        if (!cb) return;
        cb->Begin();
        // Every fluid's world is combined with the view built from the first fluid's camera, so
        // all fluids share one view and projection.
        cb->SetMatrix("gWorldView", world * view);
        cb->SetMatrix("gProj", camera.projection);
        cb->SetMatrix("gCameraToWorld", camera.camera);
        cb->Set("gAbsorption", absorption);
        cb->Set("gScatterColor", scatter);
        cb->Set("gLightDirection", light);
        cb->Set("gLightColor", lightColor);
        cb->Set("gEnvironmentState", environmentState);
        cb->Set("gFluidSize", fluidSize);
        cb->Set("gSceneOrigin", sceneOrigin);
        cb->Set("gSceneSize", sceneSize);
        cb->Set("gImageSize", imageSize);
        cb->Set("gDirection", direction);
        cb->Set("gRadius", radius);
        cb->Set("gSmoothing", smoothing);
        cb->Set("gRefraction", refraction);
        cb->End();
    };
    // Depth starts at kNoFluid so min blending keeps the nearest splat; thickness starts at zero
    // so it can accumulate additively.
    const float far[4] = {kNoFluid, kNoFluid, kNoFluid, kNoFluid}, zero[4] = {0, 0, 0, 0};
    draw.ClearTarget(*depth_[0], far);
    draw.ClearTarget(*thickness_[0], zero);
    // The scene depth is bound to the splat's pixel stage for the whole splat pass and unbound
    // afterwards.
    splat->SetShaderResource(kPixelStage, 0, ctx.depthTarget, ImageSamplerDesc());
    draw.BindTargets(Targets(depth_[0].get(), thickness_[0].get(), width, height));
    for (const FluidCapture::Fluid& fluid : capture.Fluids()) {
        parameters(*splat, fluid.world, 0.0f, 0.0f);
        splat->SetShaderResource(kVertexStage, 3, fluid.particles);
        // Each fluid is drawn as a point list of count vertices through a temporary mesh that sets
        // only topology and count; the particles come from vertex slot 3.
        MeshBuffers points;
        points.flags = MeshBuffers::kPointList << MeshBuffers::kTopologyShift;
        points.vertexCount = fluid.count;
        DrawItem item;
        item.program = splat;
        item.mesh = &points;
        draw.Draw(item);
        splat->SetShaderResource(kVertexStage, 3, nullptr);
    }
    draw.UnbindTargets();
    splat->SetShaderResource(kPixelStage, 0, nullptr);

    // Horizontally into the second pair, vertically back into the first.
    for (int pass = 0; pass < 2; ++pass) {
        // Finishing in pair 0 is why the composite reads depth_[0] and thickness_[0].
        const int from = pass, to = 1 - pass;
        parameters(*smooth, Matrix4::Identity(), pass == 0 ? 1.0f : 0.0f, pass == 0 ? 0.0f : 1.0f);
        smooth->SetShaderResource(kPixelStage, 0, depth_[from].get(), ImageSamplerDesc());
        smooth->SetShaderResource(kPixelStage, 1, thickness_[from].get(), ImageSamplerDesc());
        draw.BindTargets(Targets(depth_[to].get(), thickness_[to].get(), width, height));
        draw.DrawFullScreen(*smooth);
        draw.UnbindTargets();
        smooth->SetShaderResource(kPixelStage, 0, nullptr);
        smooth->SetShaderResource(kPixelStage, 1, nullptr);
    }

    // The image is copied because it is also the composite's render target and cannot be sampled
    // while it is bound.
    CopyOf(*adapter, sceneCopy_, *image);
    parameters(*composite, Matrix4::Identity(), 0.0f, 0.0f);
    composite->SetShaderResource(kPixelStage, 0, depth_[0].get(), ImageSamplerDesc());
    composite->SetShaderResource(kPixelStage, 1, thickness_[0].get(), ImageSamplerDesc());
    // The scene copy uses the linear clamped sampler; depth and thickness use the image sampler.
    composite->SetShaderResource(kPixelStage, 2, sceneCopy_.get(), LinearClamp());
    if (environment)
        composite->SetShaderResource(kPixelStage, 5, environment, DefaultSamplerDesc(SamplerFilter::Linear));
    TargetSet targets;
    targets.colorTargets[0] = image;
    // The scene depth is bound so the depth test applies, and the bounds limit drawing to the
    // scene region of the image.
    targets.depthTarget = ctx.depthTarget;
    targets.left = region.x;
    targets.top = region.y;
    targets.right = region.Right();
    targets.bottom = region.Bottom();
    draw.BindTargets(targets);
    draw.DrawFullScreen(*composite);
    draw.UnbindTargets();
    // Every slot the composite may have used is cleared, including 5 even when no environment was
    // bound.
    for (uint32_t slot : {0u, 1u, 2u, 5u}) composite->SetShaderResource(kPixelStage, slot, nullptr);
}
