/*
 * Gives image operators their shared plumbing: per-context image pools (render targets and swap
 * rings) tied to the current screen's adapter, helpers for sizes and regions, and a two-half step
 * in which an operator evaluates its input, draws into the next swap-ring buffer and makes that
 * buffer the current image. Two chain steps are registered at start-up. One releases the pools,
 * and the other takes a ring sized for the chain. The context's ring pointer only means something
 * together with the pools it came from, so any code that replaces the pools also clears it.
 */
#include "image/ImagePass.h"

#include <algorithm>
#include <string_view>

#include "base/Diagnostics.h"
#include "deferred/CopyPass.h"
#include "deferred/GBufferPass.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "device/ShaderLoader.h"
#include "graph/Property.h"
#include "image/ImageBuffer.h"

namespace {

// Larger requests are clamped: 8192 keeps a mistyped size from asking for gigabytes.
constexpr int32_t kMaxImageExtent = 8192;

// Only the first and fifth entry points are named; every other stage is left out.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};

void ReleaseImagePools(RenderContext& ctx, const ChainParameters&) {
    if (!ctx.images) return;
    ctx.images->targets.ReleaseAll();
    ctx.images->rings.ReleaseAll();
}

void TakeSwapRing(RenderContext& ctx, const ChainParameters& parameters) {
    // Cleared first, so a zero-sized chain or a missing screen keeps no ring from an earlier
    // chain.
    ctx.swapRing = nullptr;
    if (parameters.width <= 0 || parameters.height <= 0) return;
    ImageResources* images = GetImageResources(ctx);
    if (!images) return;
    // Each side is clamped without logging; a width of 10000, for example, takes an 8192-wide
    // ring.
    ctx.swapRing = &images->rings.Take(images->adapter, uint32_t(std::min(parameters.width, kMaxImageExtent)),
                                       uint32_t(std::min(parameters.height, kMaxImageExtent)),
                                       parameters.screenRelative);
}

// The lambda runs once during static initialization; the bool exists only to force that call.
const bool kRegistered = [] {
    RegisterChainStep(ChainStage::ReleasePools, &ReleaseImagePools);
    RegisterChainStep(ChainStage::Targets, &TakeSwapRing);
    return true;
}();

}  // namespace

ImageResources* GetImageResources(RenderContext& ctx) {
    Screen* screen = CurrentScreen();
    if (!screen) return nullptr;
    Adapter& adapter = screen->GetAdapter();
    // Pools belong to one adapter. When the screen's adapter differs, fresh pools are made and the
    // ring is dropped, because it pointed into the old pools.
    if (!ctx.images || &ctx.images->adapter != &adapter) {
        ctx.swapRing = nullptr;
        ctx.images = std::make_shared<ImageResources>(adapter);
    }
    return ctx.images.get();
}

void ChainSize(const RenderContext& ctx, int32_t& width, int32_t& height) {
    // The depth target's size wins even when it differs from the screen's.
    if (ctx.depthTarget) {
        width = int32_t(ctx.depthTarget->Width());
        height = int32_t(ctx.depthTarget->Height());
    } else {
        width = ctx.screenWidth;
        height = ctx.screenHeight;
    }
}

int32_t ImageExtent(int32_t requested, int32_t backBuffer) {
    // The flags are function statics shared by every caller, so each message appears at most once
    // per process.
    static bool loggedLarge = false, loggedBackBuffer = false;
    // Examples: a request of 0 with a 1920 back buffer gives 1920, a request of 0 with no back
    // buffer gives 1, and a request of 12000 gives 8192.
    int32_t extent = requested > 0 ? requested : backBuffer;
    if (extent <= 0) {
        if (!loggedBackBuffer) LogLine("Image size %d without a back buffer to fall back on: using 1", requested);
        loggedBackBuffer = true;
        return 1;
    }
    if (extent > kMaxImageExtent) {
        if (!loggedLarge) LogLine("Image size %d clamped to %d", extent, kMaxImageExtent);
        loggedLarge = true;
        return kMaxImageExtent;
    }
    return extent;
}

Region ClampRegion(const Region& region, const GpuResource& target) {
    const int64_t w = target.Width(), h = target.Height();
    // Computed in 64 bits so that x + width cannot overflow. Right and bottom are clamped to at
    // least left and top, so sizes never go negative. For example, x = -10 with width 50 on a
    // 100-wide target gives left 0 and width 40, while x = 120 gives left 100 and width 0.
    const int64_t left = std::clamp<int64_t>(region.x, 0, w), top = std::clamp<int64_t>(region.y, 0, h);
    const int64_t right = std::clamp<int64_t>(int64_t(region.x) + region.width, left, w);
    const int64_t bottom = std::clamp<int64_t>(int64_t(region.y) + region.height, top, h);
    return Region{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

void SetRegionParameters(ConstantBuffer& cb, const RenderContext& ctx) {
    int32_t w = 0, h = 0;
    ChainSize(ctx, w, h);
    // With a zero chain size the default RegionParameters are used and ComputeRegionParameters is
    // not called.
    const RegionParameters p = w > 0 && h > 0 ? ComputeRegionParameters(ctx.region, uint32_t(w), uint32_t(h))
                                              : RegionParameters{};
    // gResolution and gScreenSize both receive the region's size, not the chain's.
    const float size[2] = {float(ctx.region.width), float(ctx.region.height)};
    // Offered to every image shader, which declares only those it reads: an omitted one is no
    // mistake, so it is not written rather than reported.
    auto offer = [&cb](std::string_view name, const auto& value) {
        if (cb.Find(name)) cb.Set(name, value);
    };
    offer("gRegionScale", p.scale);
    offer("gRegionOffset", p.offset);
    offer("gResolution", size);
    offer("gScreenSize", size);
    offer("gAspect", RegionAspect(ctx));
}

GpuResource* NextSwapImage(RenderContext& ctx) {
    if (!ctx.swapRing) return nullptr;
    ImageBuffer* buffer = ctx.swapRing->Next(ctx.currentImage);
    return buffer ? &buffer->Texture() : nullptr;
}

GpuResource* CompositeDestination(RenderContext& ctx, GpuResource* entry,
                                  std::initializer_list<const GpuResource*> inputs) {
    auto isInput = [&](const GpuResource* texture) {
        for (const GpuResource* input : inputs)
            if (input == texture) return true;
        return false;
    };
    // The entry image is kept whenever the pass does not read it.
    if (entry && !isInput(entry)) return entry;
    if (!ctx.swapRing) return nullptr;
    // Each Next advances the ring, so at most kSize buffers are tried; when every one of them is
    // an input, the result is null.
    for (int tries = 0; tries < ImageBufferRing::kSize; ++tries) {
        ImageBuffer* buffer = ctx.swapRing->Next();
        if (buffer && !isInput(&buffer->Texture())) return &buffer->Texture();
    }
    return nullptr;
}

bool DrawImagePass(RenderContext& ctx, ShaderProgram& program, GpuResource& destination, const Region& region) {
    if (ctx.loading || !program.Linked()) return false;
    // A destination without the render-target flag is refused before the region is clamped.
    if (!(destination.Desc().flags & ResourceDesc::kRenderTarget)) return false;
    const Region clamped = ClampRegion(region, destination);
    if (clamped.width <= 0 || clamped.height <= 0) return false;
    FullScreenPass(destination, program, clamped);
    return true;
}

ImageStep BeginImageStep(Property* input, float time, RenderContext& ctx) {
    // Evaluating first makes ctx.currentImage the input's result. That result becomes the step's
    // source, and NextSwapImage then avoids it as the destination.
    if (input && !input->sources.empty()) input->Evaluate(time, ctx);
    ImageStep step;
    step.source = ctx.currentImage;
    step.destination = NextSwapImage(ctx);
    return step;
}

bool FinishImageStep(RenderContext& ctx, ShaderProgram& program, const ImageStep& step) {
    if (!step.destination) return false;
    DrawImagePass(ctx, program, *step.destination, ctx.region);
    ctx.currentImage = step.destination;
    return true;
}

SamplerDesc LinearClampSamplerDesc() {
    return DefaultSamplerDesc(SamplerFilter::Linear |
                              SamplerAddress::Pack(SamplerAddress::Clamp, SamplerAddress::Clamp, SamplerAddress::Clamp));
}

BuiltInImageProgram::BuiltInImageProgram(const char* name) : name_(name) {}
BuiltInImageProgram::~BuiltInImageProgram() = default;

ShaderProgram* BuiltInImageProgram::Get() {
    // tried_ is set only once a screen exists, so calls made before a device exists keep trying.
    // After that, a failed build leaves program_ null for good.
    if (!tried_ && CurrentScreen()) {
        tried_ = true;
        program_ = std::make_unique<ShaderProgram>();
        if (!BuildBuiltInProgram(name_, kEntries, *program_)) {
            program_.reset();
        } else {
            // The built program takes the adapter's render state for the copy description.
            program_->renderState = CurrentScreen()->GetAdapter().GetRenderState(CopyRenderStateDesc());
        }
    }
    return program_.get();
}

