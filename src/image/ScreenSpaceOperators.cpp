/*
 * Implements three image operators, fog, an engraver effect and screen-space reflections, that
 * draw full-screen passes over the render region from the current image and G-buffer targets. Each
 * function evaluates its inputs every frame and reloads its shader program from a path input when
 * the path changes. When anything it needs is missing it returns without drawing; fog and SSR then
 * leave their input image current. Otherwise it picks a destination (a swap-ring buffer, or for
 * the engraver possibly the image found on entry), runs its pass function and makes the
 * destination current. Pass functions write the program's first constant buffer, bind pixel-stage
 * inputs and draw through DrawCleared or FullScreenPass.
 */
#include "image/ScreenSpaceOperators.h"
#include "device/FormatTable.h"

#include "deferred/CopyPass.h"
#include "deferred/GBufferPass.h"
#include "deferred/GBufferSet.h"
#include "graph/OperatorInputs.h"
#include <algorithm>

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "graph/Property.h"
#include "image/HiZReflectionTracer.h"
#include "image/PostStep.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<FogOp> kFog("Fog");
const OperatorRegistration<EngraverOp> kEngraver("Engraver");
const OperatorRegistration<SSROp> kSsr("SSR");

// Input positions, in the order the constructors declare them.
struct FogInput { enum : size_t { kImageIn, kShader, kMaxDistance, kFogColor, kEnabled = kFogColor + 3 }; };
// The shader path comes first here, unlike the other two operators, because EngraverOp declares it
// first.
struct EngraverInput {
    enum : size_t { kShaderPath, kImageIn, kNormalDepthIn, kScale, kRotation, kPower, kDistortionType, kDistortionScale,
                    kLineCenter };
};
struct SSRInput {
    enum : size_t { kInImage, kShader, kBlurShader, kStrideZCutoff, kZThickness, kStride, kMaxSteps, kBlurRadius,
                    kNormalBias, kDepthBias };
};

// Vertex and pixel entry points only, shared by every program this file loads or builds.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kFogManifest("data//shaders//fog.hlsl", kEntries);
const ShaderProgramRegistrar kSsrManifest("data/shaders/ssr.hlsl", kEntries);
const ShaderProgramRegistrar kSsrBlurManifest("data/shaders/ssrBlur.hlsl", kEntries);
const ShaderProgramRegistrar kEngraverManifest("data/shaders/imageShaders/engraver.hlsl", kEntries);

SamplerDesc LinearClampDesc() {
    return DefaultSamplerDesc(SamplerFilter::Linear |
                              SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
}

// Loads the program on first use and whenever the path changes; the plain copy state.
void LoadOnce(const std::string& path, bool& loaded, std::string& loadedPath, std::unique_ptr<ShaderProgram>& program) {
    // loaded is set before the attempt, so a failed load is remembered too and retried only when
    // the path changes.
    if (loaded && path == loadedPath) return;
    loaded = true;
    loadedPath = path;
    if (LoadProgramByPath(path, kEntries, program)) {
        if (Adapter* adapter = CurrentAdapter()) program->renderState = adapter->GetRenderState(CopyRenderStateDesc());
    }
}

// A program that is null, unlinked or missing a vertex or pixel stage is never drawn; its operator
// passes the image through.
bool Usable(const std::unique_ptr<ShaderProgram>& program) {
    return program && program->Linked() && program->HasStage(kVertexStage) && program->HasStage(kPixelStage);
}

// The target rectangle is the region: {10, 20, 100, 50} binds left 10, top 20, right 110, bottom
// 70, cleared before the three-vertex draw. The program's pixel views are cleared afterwards, so a
// texture read here can be bound as a target by a later pass.
void DrawCleared(ShaderProgram& program, GpuResource& destination, const Region& region) {
    DrawContext& draw = destination.GetAdapter()->GetDrawContext();
    TargetSet set;
    set.colorTargets[0] = &destination;
    set.left = region.x;
    set.top = region.y;
    set.right = region.x + region.width;
    set.bottom = region.y + region.height;
    set.clearFlags = TargetSet::kClearColor;
    draw.BindTargets(set);
    draw.DrawFullScreen(program, 3);
    for (auto& view : program.resources[kPixelStage]) view = nullptr;
    draw.UnbindTargets();
}
}  // namespace

void RunFogPass(ShaderProgram& program, GpuResource& image, GpuResource& normal, GpuResource& material,
                GpuResource& depth, const CameraBlock& camera, const FogSettings& settings, GpuResource& destination,
                const Region& region) {
    ProfilePass profilePass("Post: Fog");
    // The camera position is taken from the camera matrix's last row (m[3][0..2]), its
    // translation.
    const Matrix4 viewProjection = Matrix4::ViewFromCamera(camera.camera) * camera.projection;
    const Matrix4 inverse = viewProjection.Inverse().Transposed();
    const float cameraPosition[3] = {camera.camera.m[3][0], camera.camera.m[3][1], camera.camera.m[3][2]};
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
        // The region parameters are relative to the image's own size, which may differ from the
        // destination's.
        const RegionParameters p = ComputeRegionParameters(region, image.Width(), image.Height());
        cb->Begin();
        cb->Set("gInvWorldViewProj", inverse.m);
        cb->Set("gRegionScale", p.scale);
        cb->Set("gRegionOffset", p.offset);
        cb->Set("gMaxDist", settings.maxDistance);
        cb->Set("gFogColor", settings.color);
        cb->Set("gTime", settings.time);
        cb->Set("gCameraPosition", cameraPosition);
        cb->End();
    }
    program.SetShaderResource(kPixelStage, 0, &image, LinearClampDesc());
    program.SetShaderResource(kPixelStage, 1, &normal, LinearClampDesc());
    program.SetShaderResource(kPixelStage, 2, &material, LinearClampDesc());
    // Depth uses the image sampler; the colour and G-buffer inputs use linear clamp.
    program.SetShaderResource(kPixelStage, 3, &depth, ImageSamplerDesc());
    DrawCleared(program, destination, region);
}

FogOp::FogOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    // The colour input below expands to three float inputs, which FogInput counts.
    AddTextInput("Shader", "data//shaders//fog.hlsl", PropertyFlags::ShaderPath);
    AddFloatInput("MaxDistance", 1000.0f);
    AddColorInput("FogColor", 0.4f, 0.6f, 0.7f);
    AddFloatInput("Enabled", 1.0f);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<FogFunction>());
    FinishDeclaration();
}

FogOp::FogFunction::FogFunction() = default;
FogOp::FogFunction::~FogFunction() = default;

void FogOp::FogFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The shader path is evaluated and loaded before the image is even checked, so a path change
    // takes effect even while the pass is disabled.
    LoadOnce(EvaluateText(*sources[FogInput::kShader], time, ctx), loaded_, path_, program_);
    GpuResource* image = EvaluateImage(*sources[FogInput::kImageIn], time, ctx);
    // Without a connected ImageIn the fog applies to whatever image is current.
    if (!image) image = ctx.currentImage;
    if (!image) return;
    FogSettings settings;
    settings.maxDistance = EvaluateFloat(*sources[FogInput::kMaxDistance], time, ctx);
    for (int c = 0; c < 3; ++c) settings.color[c] = EvaluateFloat(*sources[FogInput::kFogColor + size_t(c)], time, ctx);
    const bool enabled = AsBool(EvaluateFloat(*sources[FogInput::kEnabled], time, ctx));
    // Set before the checks, so a disabled fog, an unusable program or a missing G-buffer, depth
    // target or destination all let the image through.
    ctx.currentImage = image;
    if (!enabled || !Usable(program_) || ctx.loading || !ctx.gbuffer || !ctx.depthTarget) return;
    // Shader time is filled in only when the pass actually runs.
    settings.time = time;
    GpuResource* normal = ctx.gbuffer->Target(GBufferSet::kNormal);
    GpuResource* material = ctx.gbuffer->Target(GBufferSet::kMaterial);
    GpuResource* destination = PostDestination(ctx, image);
    if (!normal || !material || !destination) return;
    RunFogPass(*program_, *image, *normal, *material, *ctx.depthTarget, ctx.camera, settings, *destination,
               ctx.region);
    ctx.currentImage = destination;
}

void RunEngraverPass(ShaderProgram& program, GpuResource& image, GpuResource* normalDepth,
                     const EngraverSettings& s, GpuResource& destination, const Region& region) {
    ProfilePass profilePass("Post: Engraver");
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
        const RegionParameters p = ComputeRegionParameters(region, image.Width(), image.Height());
        // gResolution is the region's size, not the image's.
        const float resolution[2] = {float(region.width), float(region.height)};
        cb->Begin();
        cb->Set("gResolution", resolution);
        cb->Set("gRegionScale", p.scale);
        cb->Set("gRegionOffset", p.offset);
        cb->Set("gScale", s.scale);
        cb->Set("gRotation", s.rotation);
        cb->Set("gPower", s.power);
        cb->Set("gDistortionType", s.distortionType);
        cb->Set("gDistortionScale", s.distortionScale);
        cb->Set("gLineCenter", s.lineCenter);
        cb->End();
    }
    program.SetShaderResource(kPixelStage, 0, &image, LinearClampDesc());
    // Slot 1 falls back to the image when no normal-depth input is connected, so the shader always
    // has a texture bound there.
    program.SetShaderResource(kPixelStage, 1, normalDepth ? normalDepth : &image, LinearClampDesc());
    DrawCleared(program, destination, region);
}

EngraverOp::EngraverOp() {
    category = OperatorCategory::Image;
    AddTextInput("Shader path", "data/shaders/imageShaders/engraver.hlsl", PropertyFlags::ShaderPath);
    AddImageInput("ImageIn");
    AddImageInput("NormalDepthIn");
    AddFloatInput("Scale", 0.8f);
    AddFloatInput("Rotation", 1.0f);
    AddFloatInput("Power", 1.0f);
    AddFloatInput("DistortionType", 0.0f);
    // The choice labels map to DistortionType values 0, 1 and 2.
    AddChoices({"None", "Normal", "Depth"});
    AddFloatInput("DistortionScale", 0.0f);
    AddFloatInput("LineCenter", 0.5f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<EngraverFunction>());
    FinishDeclaration();
}

EngraverOp::EngraverFunction::EngraverFunction() = default;
EngraverOp::EngraverFunction::~EngraverFunction() = default;

void EngraverOp::EngraverFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    LoadOnce(EvaluateText(*sources[EngraverInput::kShaderPath], time, ctx), loaded_, path_, program_);
    // Captured before the inputs are evaluated, so it is the image current when this operator was
    // reached.
    GpuResource* entry = ctx.currentImage;
    GpuResource* image = EvaluateImage(*sources[EngraverInput::kImageIn], time, ctx);
    GpuResource* normalDepth = EvaluateImage(*sources[EngraverInput::kNormalDepthIn], time, ctx);
    EngraverSettings s;
    float values[6];
    // Six consecutive inputs from Scale to LineCenter, in declaration order.
    for (size_t i = 0; i < 6; ++i) values[i] = EvaluateFloat(*sources[EngraverInput::kScale + i], time, ctx);
    // The distortion type goes through AsInt so the shader gets a whole choice value; the values
    // fill EngraverSettings in field order.
    s = {values[0], values[1], values[2], float(AsInt(values[3])), values[4], values[5]};
    if (!image || !Usable(program_) || ctx.loading) return;
    // The image found on entry is drawn over unless it is one of the inputs (a texture cannot be
    // read and drawn at once).
    GpuResource* destination = entry;
    // A null entry image, or one equal to an input, is replaced by a swap-ring buffer. The second
    // check remains because that buffer excludes only the image and could still be the
    // normal-depth input.
    if (!destination || destination == image || destination == normalDepth) destination = PostDestination(ctx, image);
    if (!destination || destination == normalDepth) return;
    RunEngraverPass(*program_, *image, normalDepth, s, *destination, ctx.region);
    ctx.currentImage = destination;
}

void RunSsrPasses(ShaderProgram& reflect, ShaderProgram& blur, ShaderProgram& copy, GpuResource& image,
                  GpuResource& normal, GpuResource& material, GpuResource& albedo, const CameraBlock& camera,
                  const SsrSettings& s, GpuResource& reflection, GpuResource& destination, const Region& region,
                  HiZReflectionTracer* tracer) {
    ProfilePass profilePass("Post: SSR");
    // The hierarchical tracer takes over whenever it loaded and full resolution is not asked for;
    // it gets only the blur program and writes the destination itself.
    if (tracer && tracer->Usable() && !s.fullResolution) {
        tracer->Run(blur, image, normal, material, albedo, camera, s, destination, region);
        return;
    }
    // The same region parameters serve the march, both blur passes and the composite.
    const RegionParameters p = ComputeRegionParameters(region, image.Width(), image.Height());
    if (ConstantBuffer* cb = reflect.GetConstantBuffer(0)) {
        cb->Begin();
        SetReflectionMarchConstants(*cb, camera, s, region, image.Width(), image.Height());
        cb->End();
    }
    const SamplerDesc point = DefaultSamplerDesc(
        SamplerFilter::Point | SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
    reflect.SetShaderResource(kPixelStage, 0, &image, LinearClampDesc());
    reflect.SetShaderResource(kPixelStage, 1, &normal, point);
    reflect.SetShaderResource(kPixelStage, 2, &material, point);
    reflect.SetShaderResource(kPixelStage, 3, &albedo, point);
    // The full-resolution march writes reflection colour with its weight in alpha into the private
    // reflection target.
    DrawCleared(reflect, reflection, region);

    auto blurPass = [&](GpuResource& from, GpuResource& to, float x, float y) {
        if (ConstantBuffer* cb = blur.GetConstantBuffer(0)) {
            const float offset[2] = {x, y};
            cb->Begin();
            cb->Set("gRegionScale", p.scale);
            cb->Set("gRegionOffset", p.offset);
            cb->Set("gNormalBias", s.normalBias);
            cb->Set("gDepthBias", s.depthBias);
            cb->Set("gTexelOffsetScale", offset);
            cb->End();
        }
        blur.SetShaderResource(kPixelStage, 0, &from, LinearClampDesc());
        blur.SetShaderResource(kPixelStage, 1, &normal, point);
        blur.SetShaderResource(kPixelStage, 2, &albedo, point);
        // Normal, albedo and material are point-sampled so the blur never mixes G-buffer values
        // across pixel edges.
        blur.SetShaderResource(kPixelStage, 3, &material, point);  // roughness sets the blur's width
        DrawCleared(blur, to, region);
    };
    // The blur offsets are in region-relative units: a radius of 8 over a 1000-pixel-wide region
    // gives 0.008. The max of 1 keeps an empty region from dividing by zero.
    const float w = float(std::max(region.width, 1)), h = float(std::max(region.height, 1));
    // The horizontal pass uses the destination as scratch and the vertical pass writes back into
    // reflection. The destination is overwritten by the composite below.
    blurPass(reflection, destination, s.blurRadius / w, 0.0f);
    blurPass(destination, reflection, 0.0f, s.blurRadius / h);

    // The image, opaque, then the reflection over it by its weight.
    auto copyInto = [&](GpuResource& from, const RenderState* state) {
        if (ConstantBuffer* cb = copy.GetConstantBuffer(0)) {
            const float resolution[2] = {float(region.width), float(region.height)};
            cb->Begin();
            cb->Set("gScale", 1.0f);
            cb->Set("gResolution", resolution);
            cb->Set("gRegionScale", p.scale);
            cb->Set("gRegionOffset", p.offset);
            cb->End();
        }
        // The copy program keeps the last state assigned, so each call sets its own.
        copy.renderState = state;
        copy.SetShaderResource(kPixelStage, 0, &from, ImageSamplerDesc());
        FullScreenPass(destination, copy, region);
    };
    Adapter& adapter = *destination.GetAdapter();
    // The opaque copy resets every destination pixel in the region before the reflection is
    // blended on.
    copyInto(image, adapter.GetRenderState(CopyRenderStateDesc()));
    RenderStateDesc blend = CopyRenderStateDesc();
    // Colour = reflection × a + image × (1 − a); the alpha factors Zero and One leave the
    // destination's alpha as the image wrote it.
    blend.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    blend.alphaBlend[0] = Blend::Code(Blend::Zero, Blend::One, Blend::Add);
    copyInto(reflection, adapter.GetRenderState(blend));
}

SSROp::SSROp() {
    category = OperatorCategory::Image;
    // Declaration order must match SSRInput, from which Evaluate reads seven consecutive floats
    // starting at StrideZCutoff.
    AddImageInput("InImage");
    AddTextInput("Shader", "data/shaders/ssr.hlsl", PropertyFlags::ShaderPath);
    AddTextInput("BlurShader", "data/shaders/ssrBlur.hlsl", PropertyFlags::ShaderPath);
    AddFloatInput("StrideZCutoff", 0.001f);
    AddFloatInput("zThickness", 0.2f);
    AddFloatInput("Stride", 1.0f);
    AddFloatInput("MaxSteps", 200.0f);
    AddFloatInput("BlurRadius", 8.0f);
    AddFloatInput("NormalBias", 0.29f);
    AddFloatInput("DepthBias", 0.305f);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<SSRFunc>());
    FinishDeclaration();
}

SSROp::SSRFunc::SSRFunc() = default;
SSROp::SSRFunc::~SSRFunc() = default;

void SSROp::SSRFunc::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string reflectPath = EvaluateText(*sources[SSRInput::kShader], time, ctx);
    // This check must come before LoadOnce, which updates reflectLoaded_ and reflectPath_;
    // afterwards a changed path would no longer be seen. A tracer that fails to load is dropped,
    // so the full-resolution march is used.
    if (!reflectLoaded_ || reflectPath != reflectPath_) {
        // A reflection shader of the production's own keeps the full-resolution march.
        tracer_ = std::make_unique<HiZReflectionTracer>();
        if (!tracer_->Load(reflectPath)) tracer_.reset();
    }
    LoadOnce(reflectPath, reflectLoaded_, reflectPath_, reflect_);
    LoadOnce(EvaluateText(*sources[SSRInput::kBlurShader], time, ctx), blurLoaded_, blurPath_, blur_);
    // Built on the first evaluation that has an adapter, and retried every evaluation until it
    // links.
    if (!copy_) {
        auto program = std::make_unique<ShaderProgram>();
        if (CurrentAdapter() && BuildBuiltInProgram("copy", kEntries, *program) && program->Linked())
            copy_ = std::move(program);
    }
    GpuResource* image = EvaluateImage(*sources[SSRInput::kInImage], time, ctx);
    if (!image) image = ctx.currentImage;
    SsrSettings s;
    float v[7];
    for (size_t i = 0; i < 7; ++i) v[i] = EvaluateFloat(*sources[SSRInput::kStrideZCutoff + i], time, ctx);
    // The seven values fill SsrSettings in field order, matching the input order from
    // StrideZCutoff to DepthBias.
    s = {v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
    if (!image) return;
    // The input image becomes current first, so every return below lets it through.
    ctx.currentImage = image;
    if (!Usable(reflect_) || !Usable(blur_) || !copy_ || ctx.loading || !ctx.gbuffer) return;
    GpuResource* normal = ctx.gbuffer->Target(GBufferSet::kNormal);
    GpuResource* material = ctx.gbuffer->Target(GBufferSet::kMaterial);
    GpuResource* albedo = ctx.gbuffer->Target(GBufferSet::kAlbedo);
    GpuResource* destination = PostDestination(ctx, image);
    if (!normal || !material || !albedo || !destination) return;
    // The reflection target belongs to the function and persists across frames; it is recreated in
    // RGBA16F only when the image's size changes.
    if (!reflection_ || reflection_->Width() != image->Width() || reflection_->Height() != image->Height()) {
        reflection_ = std::make_unique<GpuResource>(
            image->GetAdapter(), MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                                      ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                                  FormatCode::RGBA16F, image->Width(), image->Height()));
    }
    RunSsrPasses(*reflect_, *blur_, *copy_, *image, *normal, *material, *albedo, ctx.camera, s, *reflection_,
                 *destination, ctx.region, tracer_.get());
    // The composite with reflections becomes the image the next operator sees.
    ctx.currentImage = destination;
}
