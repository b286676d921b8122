/*
 * Adds the scattering medium to a lit image in two half-resolution stages. Light volumes are drawn
 * into a half-size RGBA16F march image, bound by BindMarchTarget with additive states from
 * MarchStateDesc. Composite then filters that image into a second half-size image, reading the
 * depth target as well, and blends the result over the context region of the full-size
 * destination. Both programs come from one "lightScattering" shader that shares the vertex entry
 * and differs only in the pixel entry. marched_ makes sure only the first bind clears the march
 * image, and Composite does nothing until a march has been bound.
 */
#include "deferred/LightScattering.h"

#include "deferred/GBufferPass.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/Profiler.h"
#include "graph/RenderContext.h"

namespace {

const ShaderEntryPoints kFilterEntries{"VS", nullptr, nullptr, nullptr, "FilterPS", nullptr};
const ShaderEntryPoints kCompositeEntries{"VS", nullptr, nullptr, nullptr, "CompositePS", nullptr};
const ShaderProgramRegistrar kFilterManifest("lightScattering", kFilterEntries);
const ShaderProgramRegistrar kCompositeManifest("lightScattering", kCompositeEntries);

// Returns null when the build fails, so callers test the pointer before they use it.
std::unique_ptr<ShaderProgram> Build(const char* name, const ShaderEntryPoints& entries) {
    auto program = std::make_unique<ShaderProgram>();
    if (!BuildBuiltInProgram(name, entries, *program)) return nullptr;
    return program;
}

// A program counts as usable only if it exists and has linked.
bool Usable(const std::unique_ptr<ShaderProgram>& program) { return program && program->Linked(); }

// Rounds up, so odd sizes keep their last texel: Half(1080) is 540 and Half(1081) is 541.
uint32_t Half(uint32_t n) { return (n + 1) / 2; }

// The context's region at half resolution, rounded outwards.
TargetSet HalfRegion(const Region& region) {
    // Left and top round down while right and bottom round up; for example, left 3 and right 7
    // become 1 and 4.
    TargetSet set;
    set.left = region.x / 2;
    set.top = region.y / 2;
    set.right = (region.Right() + 1) / 2;
    set.bottom = (region.Bottom() + 1) / 2;
    return set;
}

}  // namespace

// Additive on both color and alpha with a LessEqual depth test, so overlapping volumes sum; the
// caller chooses the culling.
RenderStateDesc LightScattering::MarchStateDesc(uint32_t cullFlags) {
    RenderStateDesc desc{};
    desc.flags = cullFlags;
    desc.depthFunc = Compare::LessEqual;
    desc.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    desc.alphaBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    return desc;
}

LightScattering::LightScattering(Adapter& adapter) : adapter_(adapter) {
    filter_ = Build("lightScattering", kFilterEntries);
    if (filter_) {
        RenderStateDesc state{};
        // Always passes the depth test, so the full-screen pass is never rejected by depth.
        state.depthFunc = Compare::Always;
        filter_->renderState = adapter.GetRenderState(state);
    }
    composite_ = Build("lightScattering", kCompositeEntries);
    if (composite_) {
        RenderStateDesc state{};
        state.depthFunc = Compare::Always;
        // Light plus the destination dimmed by the transmittance in alpha; the alpha kept.
        state.colorBlend[0] = Blend::Code(Blend::One, Blend::SrcAlpha, Blend::Add);
        state.alphaBlend[0] = Blend::Code(Blend::Zero, Blend::One, Blend::Add);
        composite_->renderState = adapter.GetRenderState(state);
    }
}

LightScattering::~LightScattering() = default;

GpuResource& LightScattering::Target(std::unique_ptr<GpuResource>& target, uint32_t width, uint32_t height) {
    // The target is reused while its size matches. A new size replaces it, and the replacement
    // starts with none of the old contents.
    if (!target || target->Width() != width || target->Height() != height) {
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                                 ResourceDesc::kRenderTarget,
                                             FormatCode::RGBA16F, width, height);
        desc.mipCount = 1;
        target = std::make_unique<GpuResource>(&adapter_, desc);
    }
    return *target;
}

void LightScattering::BindMarchTarget(RenderContext& ctx) {
    // Sized at half the depth target rather than the region, so every region maps into the same
    // texel grid.
    GpuResource& target = Target(march_, Half(ctx.depthTarget->Width()), Half(ctx.depthTarget->Height()));
    TargetSet set = HalfRegion(ctx.region);
    set.colorTargets[0] = &target;
    // Only the first bind clears; later binds keep what earlier lights added.
    if (!marched_) set.clearFlags = TargetSet::kClearColor;
    adapter_.GetDrawContext().BindTargets(set);
    marched_ = true;
}

void LightScattering::SetParameters(ShaderProgram& program, const RenderContext& ctx) {
    ConstantBuffer* cb = program.GetConstantBuffer(0);
    if (!cb) return;
    const Matrix4 view = Matrix4::ViewFromCamera(ctx.camera.camera);
    const Matrix4 inverseView = view.Inverse();
    const RegionParameters region = ComputeRegionParameters(ctx.region, ctx.depthTarget->Width(), ctx.depthTarget->Height());
    // The eye is the translation row of the inverse view matrix.
    const Vector3 eye{inverseView.m[3][0], inverseView.m[3][1], inverseView.m[3][2]};
    cb->Begin();
    cb->SetMatrix("gInvWorldViewProj", (view * ctx.camera.projection).Inverse());
    cb->Set("gEyePos", eye);
    cb->Set("gRegionScale", region.scale);
    cb->Set("gRegionOffset", region.offset);
    cb->End();
}

void LightScattering::Composite(RenderContext& ctx, GpuResource& destination) {
    // Nothing is composited if no march target was bound, or if either program failed to build or
    // link.
    if (!marched_ || !march_ || !Usable(filter_) || !Usable(composite_)) return;
    ProfilePass profilePass("Light scattering");
    DrawContext& draw = adapter_.GetDrawContext();
    const SamplerDesc sampler = ImageSamplerDesc();
    // The filtered image matches the march image's size, so both share the half-resolution region.
    GpuResource& filtered = Target(filtered_, march_->Width(), march_->Height());

    TargetSet set = HalfRegion(ctx.region);
    set.colorTargets[0] = &filtered;
    draw.BindTargets(set);
    SetParameters(*filter_, ctx);
    filter_->SetShaderResource(kPixelStage, 0, march_.get(), sampler);
    filter_->SetShaderResource(kPixelStage, 1, ctx.depthTarget, sampler);
    draw.DrawFullScreen(*filter_, 3);
    // These inputs are unbound after each pass so the images are not left attached as shader
    // resources.
    filter_->SetShaderResource(kPixelStage, 0, nullptr);
    filter_->SetShaderResource(kPixelStage, 1, nullptr);
    draw.UnbindTargets();

    // The second pass covers the full-resolution region itself, not the halved one.
    set = TargetSet{};
    set.left = ctx.region.x, set.top = ctx.region.y, set.right = ctx.region.Right(), set.bottom = ctx.region.Bottom();
    set.colorTargets[0] = &destination;
    draw.BindTargets(set);
    SetParameters(*composite_, ctx);
    composite_->SetShaderResource(kPixelStage, 0, &filtered, sampler);
    composite_->SetShaderResource(kPixelStage, 1, ctx.depthTarget, sampler);
    draw.DrawFullScreen(*composite_, 3);
    composite_->SetShaderResource(kPixelStage, 0, nullptr);
    composite_->SetShaderResource(kPixelStage, 1, nullptr);
    draw.UnbindTargets();
}
