/*
 * Traces screen-space reflections at half resolution with three programs from the default
 * reflection shader: reduce, trace and upsample. Load builds them only for that shader's path and
 * commits them only if all three load. Run first sizes an atlas holding the depth pyramid, plus
 * half-resolution targets, through EnsureTargets. It then reduces the pyramid one level at a time,
 * traces into four half targets, blurs the trace in two separable passes with the caller's blur
 * program, and upsamples into the destination over the region. Every program receives the same
 * march constants and the level table from levels_ and levelCount_.
 */
#include "image/HiZReflectionTracer.h"

#include <algorithm>
#include <initializer_list>

#include "deferred/CopyPass.h"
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

namespace {
const ShaderEntryPoints kReduceEntries{"VS", nullptr, nullptr, nullptr, "PSHiZReduce", nullptr};
const ShaderEntryPoints kTraceEntries{"VS", nullptr, nullptr, nullptr, "PSHiZTrace", nullptr};
const ShaderEntryPoints kUpsampleEntries{"VS", nullptr, nullptr, nullptr, "PSUpsample", nullptr};
constexpr const char* kShaderPath = "data/shaders/ssr.hlsl";
const ShaderProgramRegistrar kReduceManifest(kShaderPath, kReduceEntries);
const ShaderProgramRegistrar kTraceManifest(kShaderPath, kTraceEntries);
const ShaderProgramRegistrar kUpsampleManifest(kShaderPath, kUpsampleEntries);

// Clamps all three address axes and combines that with the given filter flag.
SamplerDesc ClampDesc(uint32_t filter) {
    return DefaultSamplerDesc(filter |
                              SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
}

// Divides by 2^times, rounding up, with a floor of 1. For example, 1280 at times 1 gives 640, 7 at
// times 2 gives (7 + 3) >> 2 = 2, and 0 at any times gives 1.
uint32_t Halved(uint32_t size, int times) { return std::max((size + (1u << times) - 1) >> times, 1u); }

// The new texture is made on the same adapter as like, and can be both drawn into and sampled.
std::unique_ptr<GpuResource> MakeTarget(GpuResource& like, uint32_t format, uint32_t width, uint32_t height) {
    return std::make_unique<GpuResource>(
        like.GetAdapter(), MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                                ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                            format, width, height));
}

// Draws program over rect of the targets (no clear) and lets go of its textures.
void Draw(ShaderProgram& program, std::initializer_list<GpuResource*> targets, int x, int y, int width, int height) {
    // The draw context comes from the first target, so targets must not be empty.
    DrawContext& draw = (*targets.begin())->GetAdapter()->GetDrawContext();
    TargetSet set;
    int slot = 0;
    for (GpuResource* target : targets) set.colorTargets[slot++] = target;
    set.left = x;
    set.top = y;
    set.right = x + width;
    set.bottom = y + height;
    draw.BindTargets(set);
    draw.DrawFullScreen(program, 3);
    // Unbinding every pixel-stage view after the draw lets a texture read here be a target of the
    // next draw, as the two scratch textures swap roles each pyramid level.
    for (auto& view : program.resources[kPixelStage]) view = nullptr;
    draw.UnbindTargets();
}
}  // namespace

HiZReflectionTracer::HiZReflectionTracer() = default;
HiZReflectionTracer::~HiZReflectionTracer() = default;

// All three programs are dropped first, so any failed load leaves the tracer unusable rather than
// keeping older programs.
bool HiZReflectionTracer::Load(const std::string& path) {
    reduce_.reset();
    trace_.reset();
    upsample_.reset();
    // A reflection shader of a production's own has no such entry points, and trying them would
    // count as failed shaders: it keeps the full-resolution march.
    if (path.empty() || BinaryShaderName(path) != BinaryShaderName(kShaderPath)) return false;
    std::unique_ptr<ShaderProgram> reduce, trace, upsample;
    // Loading goes into locals; the members change only once all three programs load and an
    // adapter exists.
    if (!LoadProgramByPath(path, kReduceEntries, reduce) || !LoadProgramByPath(path, kTraceEntries, trace) ||
        !LoadProgramByPath(path, kUpsampleEntries, upsample))
        return false;
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return false;
    // All three programs share the copy pass's render state from the current adapter.
    const RenderState* state = adapter->GetRenderState(CopyRenderStateDesc());
    for (ShaderProgram* program : {reduce.get(), trace.get(), upsample.get()}) program->renderState = state;
    reduce_ = std::move(reduce);
    trace_ = std::move(trace);
    upsample_ = std::move(upsample);
    // Loading alone is not enough: Usable also requires each program to be linked and to have a
    // pixel stage.
    return Usable();
}

// False if any of the three programs is null, unlinked or lacks a pixel stage; Run does nothing in
// that case.
bool HiZReflectionTracer::Usable() const {
    for (const auto* program : {&reduce_, &trace_, &upsample_})
        if (!*program || !(*program)->Linked() || !(*program)->HasStage(kPixelStage)) return false;
    return true;
}

// Targets are rebuilt only when the pyramid is missing or the region size changed; widths and
// heights below 1 count as 1.
void HiZReflectionTracer::EnsureTargets(GpuResource& like, const Region& region) {
    const uint32_t w = uint32_t(std::max(region.width, 1)), h = uint32_t(std::max(region.height, 1));
    if (pyramid_ && width_ == int(w) && height_ == int(h)) return;
    width_ = int(w);
    height_ = int(h);
    // Level 1 in the corner, the smaller ones in a column to its right.
    levelCount_ = 0;
    uint32_t column = 0;
    // For a 1280 x 720 region: level 1 is 640 x 360 at (0, 0); level 2 is 320 x 180 at (640, 0);
    // level 3 is 160 x 90 at (640, 180), and so on down the column to level 6, 20 x 12 at (640,
    // 338). That gives six levels and a column height of 350.
    for (int k = 1; k <= kMaxLevels; ++k) {
        const uint32_t lw = Halved(w, k), lh = Halved(h, k);
        const uint32_t x = k == 1 ? 0 : Halved(w, 1), y = k == 1 ? 0 : column;
        // The column offset grows only after y was taken, so each level starts where the one above
        // it ended.
        if (k > 1) column += lh;
        levels_[size_t(k - 1)] = {float(x), float(y), float(lw), float(lh)};
        ++levelCount_;
        // Small regions stop early. A 4 x 4 region gives level 1 at 2 x 2 and level 2 at 1 x 1, so
        // levelCount_ is 2.
        if (lw == 1 && lh == 1) break;
    }
    // The width is level 1 plus level 2, the widest level in the column. For 1280 x 720 the atlas
    // is 640 + 320 = 960 wide and max(360, 350) = 360 tall.
    const uint32_t atlasW = Halved(w, 1) + (levelCount_ > 1 ? Halved(w, 2) : 0);
    const uint32_t atlasH = std::max(Halved(h, 1), column);
    pyramid_ = MakeTarget(like, FormatCode::RG32F, atlasW, atlasH);
    // The scratch textures match the atlas size, so each level's rectangle lies in the same place
    // in all three.
    for (auto& scratch : scratch_) scratch = MakeTarget(like, FormatCode::RG32F, atlasW, atlasH);
    const uint32_t hw = Halved(w, 1), hh = Halved(h, 1);
    // The half targets take level 1's size, e.g. 640 x 360 for a 1280 x 720 region.
    traced_ = MakeTarget(like, FormatCode::RGBA16F, hw, hh);
    blurTemp_ = MakeTarget(like, FormatCode::RGBA16F, hw, hh);
    halfNormal_ = MakeTarget(like, FormatCode::RGBA32F, hw, hh);
    halfAlbedo_ = MakeTarget(like, FormatCode::RGBA16F, hw, hh);
    halfMaterial_ = MakeTarget(like, FormatCode::RGBA16F, hw, hh);
}

// Region parameters come from the region within the full image size. Both matrices are transposed
// before upload.
void SetReflectionMarchConstants(ConstantBuffer& cb, const CameraBlock& camera, const SsrSettings& s,
                                 const Region& region, uint32_t imageWidth, uint32_t imageHeight) {
    const RegionParameters p = ComputeRegionParameters(region, imageWidth, imageHeight);
    const Matrix4 projection = camera.projection.Transposed();
    const Matrix4 inverseView = camera.camera.Transposed();
    const float size[2] = {float(region.width), float(region.height)};
    cb.Set("gProj", projection.m);
    cb.Set("gInvView", inverseView.m);
    cb.Set("gRegionScale", p.scale);
    cb.Set("gRegionOffset", p.offset);
    cb.Set("gRegionSize", size);
    cb.Set("gStrideZCutoff", s.strideZCutoff);
    cb.Set("gZThickness", s.zThickness);
    cb.Set("gStride", s.stride);
    cb.Set("gMaxSteps", s.maxSteps);
}

void HiZReflectionTracer::Run(ShaderProgram& blur, GpuResource& image, GpuResource& normal, GpuResource& material,
                              GpuResource& albedo, const CameraBlock& camera, const SsrSettings& s,
                              GpuResource& destination, const Region& region) {
    if (!Usable()) return;
    EnsureTargets(destination, region);
    // Gives a program the march constants plus the level table and its own level (0 for trace and
    // upsample). If the program has no constant buffer 0, it keeps its old constants.
    auto set = [&](ShaderProgram& program, int level) {
        ConstantBuffer* cb = program.GetConstantBuffer(0);
        if (!cb) return;
        cb->Begin();
        SetReflectionMarchConstants(*cb, camera, s, region, image.Width(), image.Height());
        cb->Set("gLevelCount", float(levelCount_));
        cb->Set("gLevel", float(level));
        cb->Set("gLevels", levels_);
        cb->End();
    };
    const SamplerDesc point = ClampDesc(SamplerFilter::Point);
    const SamplerDesc linear = ClampDesc(SamplerFilter::Linear);
    {
        ProfilePass profilePass("Post: SSR depth pyramid");
        // Each level is drawn into the pyramid and into the scratch copy the next level reads, as a
        // texture cannot be read where it is drawn.
        for (int k = 1; k <= levelCount_; ++k) {
            set(*reduce_, k);
            reduce_->SetShaderResource(kPixelStage, 1, &normal, point);
            // Level k reads scratch_[(k - 1) & 1] and writes scratch_[k & 1]. For example, level 2
            // reads scratch_[1], which level 1 wrote, and writes scratch_[0].
            reduce_->SetShaderResource(kPixelStage, 4, scratch_[(k - 1) & 1].get(), point);  // unread at level 1
            const auto& rect = levels_[size_t(k - 1)];
            // The pyramid and the scratch copy are drawn over the same level rectangle of the
            // atlas.
            Draw(*reduce_, {pyramid_.get(), scratch_[k & 1].get()}, int(rect[0]), int(rect[1]), int(rect[2]),
                 int(rect[3]));
        }
    }
    // The half size is taken from traced_, which EnsureTargets made Halved(width, 1) by
    // Halved(height, 1).
    const int hw = int(traced_->Width()), hh = int(traced_->Height());
    {
        ProfilePass profilePass("Post: SSR trace");
        set(*trace_, 0);
        trace_->SetShaderResource(kPixelStage, 0, &image, linear);
        trace_->SetShaderResource(kPixelStage, 1, &normal, point);
        trace_->SetShaderResource(kPixelStage, 2, &material, point);
        trace_->SetShaderResource(kPixelStage, 3, &albedo, point);
        trace_->SetShaderResource(kPixelStage, 4, pyramid_.get(), point);
        // The four outputs go to colour slots 0 to 3 in list order: trace, normal, albedo,
        // material.
        Draw(*trace_, {traced_.get(), halfNormal_.get(), halfAlbedo_.get(), halfMaterial_.get()}, 0, 0, hw, hh);
    }
    {
        // The blur reaches as far on screen as at full resolution: its offsets are in UV. Its taps
        // read texels whole: between half texels a bilinear read would widen a mirror's blur to
        // several pixels, and there is no 2-pixel jitter pattern here for it to even out.
        ProfilePass profilePass("Post: SSR blur");
        const Region half{0, 0, hw, hh};
        // The blur's region is the whole half target, unlike the march passes, which use the
        // caller's region.
        const RegionParameters hp = ComputeRegionParameters(half, uint32_t(hw), uint32_t(hh));
        auto blurPass = [&](GpuResource& from, GpuResource& to, float x, float y) {
            if (ConstantBuffer* cb = blur.GetConstantBuffer(0)) {
                const float offset[2] = {x, y};
                cb->Begin();
                cb->Set("gRegionScale", hp.scale);
                cb->Set("gRegionOffset", hp.offset);
                cb->Set("gNormalBias", s.normalBias);
                cb->Set("gDepthBias", s.depthBias);
                cb->Set("gTexelOffsetScale", offset);
                cb->End();
            }
            blur.SetShaderResource(kPixelStage, 0, &from, point);
            blur.SetShaderResource(kPixelStage, 1, halfNormal_.get(), point);
            blur.SetShaderResource(kPixelStage, 2, halfAlbedo_.get(), point);
            blur.SetShaderResource(kPixelStage, 3, halfMaterial_.get(), point);
            Draw(blur, {&to}, 0, 0, hw, hh);
        };
        // Horizontal pass: the UV offset is blurRadius over twice the half width. For example, a
        // radius of 4 with hw 640 gives 4 / 1280 = 0.003125.
        blurPass(*traced_, *blurTemp_, s.blurRadius / float(2 * hw), 0.0f);
        // The vertical pass writes back into traced_, so the upsample reads the blurred trace.
        blurPass(*blurTemp_, *traced_, 0.0f, s.blurRadius / float(2 * hh));
    }
    // This profiler scope runs to the end of Run and covers only the upsample.
    ProfilePass profilePass("Post: SSR upsample");
    set(*upsample_, 0);
    upsample_->SetShaderResource(kPixelStage, 0, &image, point);  // copied, as the full-resolution composite does
    upsample_->SetShaderResource(kPixelStage, 1, &normal, point);
    upsample_->SetShaderResource(kPixelStage, 2, &material, point);
    upsample_->SetShaderResource(kPixelStage, 3, &albedo, point);
    // The blurred trace and the traced pixels' normals feed the guided upsample at slots 5 and 6.
    upsample_->SetShaderResource(kPixelStage, 5, traced_.get(), point);
    upsample_->SetShaderResource(kPixelStage, 6, halfNormal_.get(), point);
    // Only the region's rectangle of destination is drawn, with no clear.
    Draw(*upsample_, {&destination}, region.x, region.y, region.width, region.height);
}
