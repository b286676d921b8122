#include "deferred/TransparencyPassOp.h"
#include "device/FormatTable.h"

#include <algorithm>

#include "base/Diagnostics.h"
#include "deferred/CopyPass.h"
#include "deferred/DeferredResources.h"
#include "deferred/GBufferSet.h"
#include "deferred/LightManager.h"
#include "graph/OperatorInputs.h"
#include "deferred/TargetPools.h"
#include "graph/FrameLists.h"
#include "graph/RenderContext.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/Screen.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "graph/Profiler.h"

namespace {

const OperatorRegistration<TransparencyPassOp> kRegistration("Transparency");

// Input positions, in the order the constructor declares them.
enum TransparencyPassInput { kImageIn, kSceneIn, kShader, kScreen };

const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kManifest("data/shaders/transparency.hlsl", kEntries);
const ShaderProgramRegistrar kGlassManifest("data/shaders/glass.hlsl", kEntries);

// Pixel slots of what a shader may read besides its material: the environment cube, the image
// under the pass and a copy of the opaque depth.
constexpr uint32_t kEnvironmentSlot = 5, kSceneSlot = 6, kDepthSlot = 7;

bool ReadsSlot(const ShaderProgram& program, uint32_t slot) {
    for (const ShaderResourceInfo& each : program.Reflection(kPixelStage).resources)
        if (each.slot == slot) return true;
    return false;
}

// The UV mapping from a region's own UV to a texture holding that region: scale xy, offset zw.
void RegionToTextureUV(const Region& region, const GpuResource& texture, float out[4]) {
    const float w = float(std::max<uint32_t>(texture.Width(), 1)), h = float(std::max<uint32_t>(texture.Height(), 1));
    out[0] = float(region.width) / w;
    out[1] = float(region.height) / h;
    out[2] = float(region.x) / w;
    out[3] = float(region.y) / h;
}

constexpr uint32_t kImageFormat = FormatCode::RGBA16F;

// Surfaces blend over each other in the cleared intermediate image, which therefore holds colour
// already multiplied by its coverage, and the coverage itself accumulates as "over" does.
RenderStateDesc DrawStateDesc() {
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite | RenderStateDesc::kCullBack;
    desc.depthFunc = Compare::LessEqual;
    desc.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    desc.alphaBlend[0] = Blend::Code(Blend::One, Blend::InvSrcAlpha, Blend::Add);
    return desc;
}

// The intermediate's colour is premultiplied: multiplying it by its alpha again would darken
// every partly transparent surface.
RenderStateDesc CompositeStateDesc() {
    RenderStateDesc desc = CopyRenderStateDesc();
    desc.colorBlend[0] = Blend::Code(Blend::One, Blend::InvSrcAlpha, Blend::Add);
    desc.alphaBlend[0] = Blend::Code(Blend::One, Blend::InvSrcAlpha, Blend::Add);
    return desc;
}

// Writes the copied value as depth everywhere in the region.
RenderStateDesc DepthCopyStateDesc() {
    RenderStateDesc desc{};
    desc.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite;
    desc.depthFunc = Compare::Always;
    return desc;
}

std::unique_ptr<GpuResource> ScreenSized(Adapter& adapter, uint32_t format, uint32_t flags) {
    Screen* screen = CurrentScreen();
    ResourceDesc desc = MakeResourceDesc(flags, format, uint32_t(screen->Width()), uint32_t(screen->Height()));
    desc.flags2 = ResourceDesc::kScreenFull;
    desc.mipCount = 1;
    return std::make_unique<GpuResource>(&adapter, desc);
}

}  // namespace

Region ScaleRegion(const Region& region, float s) {
    const int32_t left = int32_t(float(region.x) * s), top = int32_t(float(region.y) * s);
    const int32_t right = int32_t(float(region.x + region.width) * s);
    const int32_t bottom = int32_t(float(region.y + region.height) * s);
    return Region{left, top, right - left, bottom - top};
}

TransparencyPassOp::TransparencyPassOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddSceneInput("SceneIn");
    AddTextInput("Shader", "data\\shaders\\transparency.hlsl", PropertyFlags::ShaderPath);
    AddFloatInput("Screen %", 100.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<TransparencyFunction>());
    FinishDeclaration();
}

TransparencyPassOp::TransparencyFunction::TransparencyFunction() = default;
TransparencyPassOp::TransparencyFunction::~TransparencyFunction() = default;

// Glass over the lit image shows the environment the lighting used; shaders with a constant
// buffer 1 learn from gEnvironmentState.x whether there is one. Shaders that declare the slots
// also get the image under the pass and the opaque depth (gSceneState.x 1 when bound, with their
// UV mappings), and the chain's first directional light for highlights.
void TransparencyPassOp::TransparencyFunction::BindInputs(const SceneBehind* behind, const RenderContext& ctx) {
    const float environmentState[4] = {behind && behind->environment ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    const float sceneState[4] = {behind && behind->image && behind->depth ? 1.0f : 0.0f, 0.0f, 0.0f, 0.0f};
    float sceneUV[4] = {1, 1, 0, 0}, depthUV[4] = {1, 1, 0, 0};
    float sunDirection[4] = {0, -1, 0, 0}, sunColor[4] = {0, 0, 0, 0};
    if (behind && sceneState[0] > 0.0f) {
        RegionToTextureUV(behind->imageRegion, *behind->image, sceneUV);
        RegionToTextureUV(behind->depthRegion, *behind->depth, depthUV);
    }
    if (behind) {
        for (const DirectionalLightRecord& light : ctx.lists.directionalLights) {
            if (!light.enabled) continue;
            sunDirection[0] = light.direction.x;
            sunDirection[1] = light.direction.y;
            sunDirection[2] = light.direction.z;
            for (int c = 0; c < 3; ++c) sunColor[c] = light.color[c];
            sunColor[3] = 1.0f;
            break;
        }
    }
    const SamplerDesc clampLinear = [] {
        SamplerDesc d = DefaultSamplerDesc(SamplerFilter::Linear);
        d.packed |= SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp);
        return d;
    }();
    const SamplerDesc clampPoint = [] {
        SamplerDesc d = DefaultSamplerDesc(SamplerFilter::Point);
        d.packed |= SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp);
        return d;
    }();
    for (ShaderProgram* each : {program_.get(), program_ ? program_->instanced.get() : nullptr}) {
        if (!each) continue;
        if (ConstantBuffer* cb = each->GetConstantBuffer(1)) {
            cb->Begin();
            cb->Set("gEnvironmentState", environmentState);
            // The rest only for shaders that ask: the default shader has none of them.
            auto setIfDeclared = [cb](const char* name, const float (&value)[4]) {
                if (cb->Find(name)) cb->Set(name, value);
            };
            setIfDeclared("gSceneState", sceneState);
            setIfDeclared("gSceneUV", sceneUV);
            setIfDeclared("gDepthUV", depthUV);
            setIfDeclared("gSunDirection", sunDirection);
            setIfDeclared("gSunColor", sunColor);
            cb->End();
        }
        if (behind && behind->environment)
            each->SetShaderResource(kPixelStage, kEnvironmentSlot, behind->environment,
                                    DefaultSamplerDesc(SamplerFilter::Linear));
        else
            each->SetShaderResource(kPixelStage, kEnvironmentSlot, nullptr);
        if (sceneState[0] > 0.0f) {
            each->SetShaderResource(kPixelStage, kSceneSlot, behind->image, clampLinear);
            each->SetShaderResource(kPixelStage, kDepthSlot, behind->depth, clampPoint);
        } else if (ReadsSlot(*each, kSceneSlot) || ReadsSlot(*each, kDepthSlot)) {
            each->SetShaderResource(kPixelStage, kSceneSlot, nullptr);
            each->SetShaderResource(kPixelStage, kDepthSlot, nullptr);
        }
    }
}

void TransparencyPassOp::TransparencyFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const std::string path = EvaluateText(*sources[kShader], time, ctx);
    Adapter* adapter = CurrentAdapter();
    if (!loaded_ || path != path_) {
        path_ = path;
        loaded_ = true;
        if (LoadProgramByPath(path, kEntries, program_) && adapter) {
            program_->renderState = adapter->GetRenderState(DrawStateDesc());
            if (!LoadInstancedVariantByPath(path, kEntries, *program_))
                LogLine("Transparency: shader \"%s\" has no instanced variant; instanced meshes draw with it "
                        "as it is",
                        path.c_str());
        }
    }
    sources[kImageIn]->Evaluate(time, ctx);
    GpuResource* image = ctx.currentImage;
    const float percent = EvaluateFloat(*sources[kScreen], time, ctx);
    if (!image || !program_ || !program_->Linked() || !adapter || !CurrentScreen()) return;
    if (!ctx.gbuffer || !ctx.depthTarget) return;
    if (!intermediate_)
        intermediate_ = ScreenSized(*adapter, kImageFormat,
                                    ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kRenderTarget);

    // NaN counts as 0, like a negative share.
    const float s = percent > 0.0f ? std::min(percent * 0.01f, 1.0f) : 0.0f;
    const Region region = ctx.region;
    const Region scaled = ScaleRegion(region, s);
    // An empty share still evaluates the scene, so that its lights and attractors are published
    // and warm-up builds it; its draws land in an empty viewport and nothing is composited.
    const bool empty = scaled.width <= 0 || scaled.height <= 0;
    DrawContext& draw = adapter->GetDrawContext();

    // A reduced image needs the opaque depth at its own scale, or surfaces would be tested
    // against the depth of other pixels.
    GpuResource* depth = ctx.depthTarget;
    if (s < 1.0f && !empty) {
        if (!scaledDepth_ || scaledDepth_->Width() != depth->Width() || scaledDepth_->Height() != depth->Height()) {
            ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                                     ResourceDesc::kDepthStencil,
                                                 DepthTargetPool::kFormat, depth->Width(), depth->Height());
            desc.mipCount = 1;
            scaledDepth_ = std::make_unique<GpuResource>(adapter, desc);
        }
        CopyPassOptions copy;
        copy.scale = s;
        copy.clear = true;
        copy.writeDepth = true;
        copy.depthTarget = scaledDepth_.get();
        CopyPass(ctx, *intermediate_, *depth, scaled, DepthCopyStateDesc(), copy);
        depth = scaledDepth_.get();
    }

    TargetSet clear;
    clear.colorTargets[0] = intermediate_.get();
    clear.clearFlags = TargetSet::kClearColor;
    if (!empty) {
        clear.left = scaled.x;
        clear.top = scaled.y;
        clear.right = scaled.x + scaled.width;
        clear.bottom = scaled.y + scaled.height;
        draw.BindTargets(clear);
        draw.UnbindTargets();
    }

    const TargetSet savedTargets = ctx.targets;
    ShaderProgram* savedProgram = ctx.currentProgram;
    TargetSet targets;
    targets.colorTargets[0] = intermediate_.get();
    targets.colorTargets[1] = ctx.gbuffer->Target(GBufferSet::kNormal);
    targets.depthTarget = depth;
    targets.left = clear.left;
    targets.top = clear.top;
    targets.right = clear.right;
    targets.bottom = clear.bottom;
    ctx.targets = targets;
    ctx.currentProgram = program_.get();
    ctx.region = scaled;
    ctx.currentImage = intermediate_.get();
    LightManager* manager = CurrentLightManager();
    SceneBehind behind;
    behind.environment = manager ? manager->EnvironmentLitWith() : nullptr;
    // The depth target is bound for testing while the shader reads the depth, so it reads a copy.
    if (!empty && (ReadsSlot(*program_, kSceneSlot) || ReadsSlot(*program_, kDepthSlot))) {
        if (!depthCopy_ || depthCopy_->Width() != depth->Width() || depthCopy_->Height() != depth->Height() ||
            depthCopy_->Desc().format != depth->Desc().format) {
            ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                                     ResourceDesc::kDepthStencil,
                                                 depth->Desc().format, depth->Width(), depth->Height());
            desc.mipCount = 1;
            depthCopy_ = std::make_unique<GpuResource>(adapter, desc);
        }
        draw.CopyResource(*depthCopy_, *depth);
        behind.image = image;
        behind.imageRegion = region;
        behind.depth = depthCopy_.get();
        behind.depthRegion = scaled;
    }
    BindInputs(&behind, ctx);
    {
        ProfilePass transparencyPass("Transparency");
        sources[kSceneIn]->Evaluate(time, ctx);
    }
    BindInputs(nullptr, ctx);

    ctx.region = region;
    ctx.targets = savedTargets;
    ctx.currentProgram = savedProgram;
    ctx.currentImage = image;
    if (ctx.loading || empty) return;
    CopyPassOptions composite;
    composite.scale = 1.0f / s;
    CopyPass(ctx, *image, *intermediate_, region, CompositeStateDesc(), composite);
}
