#include "image/ScreenSpaceOperators.h"

#include "deferred/CopyPass.h"
#include "deferred/GBufferPass.h"
#include "deferred/GBufferSet.h"
#include "deferred/OperatorInputs.h"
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
#include "image/PostStep.h"

namespace {
const OperatorRegistration<FogOp> kFog("Fog");
const OperatorRegistration<EngraverOp> kEngraver("Engraver");
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kFogManifest("data//shaders//fog.hlsl", kEntries);
const ShaderProgramRegistrar kEngraverManifest("data/shaders/imageShaders/engraver.hlsl", kEntries);

SamplerDesc LinearClampDesc() {
    return DefaultSamplerDesc(SamplerFilter::Linear |
                              SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
}

// Loads the program on first use and whenever the path changes; the plain copy state.
void LoadOnce(const std::string& path, bool& loaded, std::string& loadedPath, std::unique_ptr<ShaderProgram>& program) {
    if (loaded && path == loadedPath) return;
    loaded = true;
    loadedPath = path;
    if (LoadProgramByPath(path, kEntries, program)) {
        if (Adapter* adapter = CurrentAdapter()) program->renderState = adapter->GetRenderState(CopyRenderStateDesc());
    }
}

bool Usable(const std::unique_ptr<ShaderProgram>& program) {
    return program && program->Linked() && program->HasStage(kVertexStage) && program->HasStage(kPixelStage);
}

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
    const Matrix4 viewProjection = Matrix4::ViewFromCamera(camera.camera) * camera.projection;
    const Matrix4 inverse = viewProjection.Inverse().Transposed();
    const float cameraPosition[3] = {camera.camera.m[3][0], camera.camera.m[3][1], camera.camera.m[3][2]};
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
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
    program.SetShaderResource(kPixelStage, 3, &depth, ImageSamplerDesc());
    DrawCleared(program, destination, region);
}

FogOp::FogOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddTextInput("Shader", "data//shaders//fog.hlsl", PropertyFlags::ShaderPath);
    AddFloatInput("MaxDistance", 1000.0f);
    AddFloatInput("FogColor.R", 0.4f);
    AddFloatInput("FogColor.G", 0.6f);
    AddFloatInput("FogColor.B", 0.7f);
    AddColorGroup("FogColor", 3);
    AddFloatInput("Enabled", 1.0f);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<FogFunction>());
    FinishDeclaration();
}

FogOp::FogFunction::FogFunction() = default;
FogOp::FogFunction::~FogFunction() = default;

void FogOp::FogFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    LoadOnce(EvaluateText(*sources[1], time, ctx), loaded_, path_, program_);
    GpuResource* image = EvaluateImage(*sources[0], time, ctx);
    if (!image) image = ctx.currentImage;
    if (!image) return;
    FogSettings settings;
    settings.maxDistance = EvaluateFloat(*sources[2], time, ctx);
    for (int c = 0; c < 3; ++c) settings.color[c] = EvaluateFloat(*sources[3 + size_t(c)], time, ctx);
    const bool enabled = AsBool(EvaluateFloat(*sources[6], time, ctx));
    ctx.currentImage = image;
    if (!enabled || !Usable(program_) || g_loading || !ctx.gbuffer || !ctx.depthTarget) return;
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
    if (ConstantBuffer* cb = program.GetConstantBuffer(0)) {
        const RegionParameters p = ComputeRegionParameters(region, image.Width(), image.Height());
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
    AddChoices({"None", "Normal", "Depth"});
    AddFloatInput("DistortionScale", 0.0f);
    AddFloatInput("LineCenter", 0.5f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<EngraverFunction>());
    FinishDeclaration();
}

EngraverOp::EngraverFunction::EngraverFunction() = default;
EngraverOp::EngraverFunction::~EngraverFunction() = default;

void EngraverOp::EngraverFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    LoadOnce(EvaluateText(*sources[0], time, ctx), loaded_, path_, program_);
    GpuResource* entry = ctx.currentImage;
    GpuResource* image = EvaluateImage(*sources[1], time, ctx);
    GpuResource* normalDepth = EvaluateImage(*sources[2], time, ctx);
    EngraverSettings s;
    float values[6];
    for (size_t i = 0; i < 6; ++i) values[i] = EvaluateFloat(*sources[3 + i], time, ctx);
    s = {values[0], values[1], values[2], float(AsInt(values[3])), values[4], values[5]};
    if (!image || !Usable(program_) || g_loading) return;
    // The image found on entry is drawn over unless it is one of the inputs (a texture cannot be
    // read and drawn at once).
    GpuResource* destination = entry;
    if (!destination || destination == image || destination == normalDepth) destination = PostDestination(ctx, image);
    if (!destination || destination == normalDepth) return;
    RunEngraverPass(*program_, *image, normalDepth, s, *destination, ctx.region);
    ctx.currentImage = destination;
}
