/*
 * Implements the copy and full-screen passes, which share one path: a Region becomes a target
 * rectangle, the destination is bound as colour target 0, a full-screen draw runs, then the source
 * bindings are cleared and the targets unbound. CopyPass picks one of the deferred pass object's
 * three copy programs and fills its constant buffer from the region and options. FullScreenPass
 * draws a program whose bindings the caller has already filled.
 */
#include "deferred/CopyPass.h"

#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/Screen.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"

namespace {
// The rectangle runs from the region's corner to corner plus size; for example, x 10 and width 100
// give left 10 and right 110.
TargetSet RegionTargets(const Region& region) {
    TargetSet set;
    set.left = region.x;
    set.top = region.y;
    set.right = region.x + region.width;
    set.bottom = region.y + region.height;
    return set;
}
}  // namespace

// Every other field keeps its value-initialised state; only the depth comparison is forced to
// Always, so no fragment is rejected by depth.
RenderStateDesc CopyRenderStateDesc() {
    RenderStateDesc desc{};
    desc.depthFunc = Compare::Always;
    return desc;
}

void CopyPass(RenderContext& ctx, GpuResource& destination, GpuResource& source, const Region& region,
              const RenderStateDesc& state, const CopyPassOptions& options) {
    // This fallback ignores region, scale, clear and the other options; on any mismatch in format,
    // width or height it does nothing.
    if (!(destination.Desc().flags & ResourceDesc::kRenderTarget)) {
        if (destination.Desc().format == source.Desc().format && destination.Width() == source.Width() &&
            destination.Height() == source.Height()) {
            destination.GetAdapter()->GetDrawContext().CopyResource(destination, source);
        }
        return;
    }
    DeferredResources* deferred = GetDeferredResources(ctx);
    if (!deferred) return;
    // writeDepth wins over dither when both are set.
    ShaderProgram* program = options.writeDepth ? deferred->pass.CopyDepthProgram()
                             : options.dither   ? deferred->pass.CopyDitherProgram()
                                                : deferred->pass.CopyProgram();
    if (!program || !program->Linked()) return;
    Adapter& adapter = deferred->adapter;
    // The state is stored on the shared program, so it stays in force for later users of the same
    // program until the next copy replaces it.
    program->renderState = adapter.GetRenderState(state);

    if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
        // The UV mapping is computed against the source's size, while gResolution is the region's
        // size in pixels.
        const RegionParameters parameters = ComputeRegionParameters(region, source.Width(), source.Height());
        const float resolution[2] = {float(region.width), float(region.height)};
        cb->Begin();
        cb->Set("gScale", options.scale);
        cb->Set("gResolution", resolution);
        cb->Set("gRegionScale", parameters.scale);
        cb->Set("gRegionOffset", parameters.offset);
        cb->End();
    }
    program->SetShaderResource(kPixelStage, 0, &source, ImageSamplerDesc());

    DrawContext& draw = adapter.GetDrawContext();
    TargetSet set = RegionTargets(region);
    set.colorTargets[0] = &destination;
    set.depthTarget = options.depthTarget;
    if (options.clear) set.clearFlags = TargetSet::kClearColor | TargetSet::kClearDepthStencil;
    draw.BindTargets(set);
    draw.DrawFullScreen(*program, 3);
    // The pixel slot is cleared after the draw so the source is not left bound to the program.
    program->SetShaderResource(kPixelStage, 0, nullptr);
    draw.UnbindTargets();
}

// Returns without drawing when the destination has no adapter or the bindings hold neither a
// linked GL program nor a pipeline.
void FullScreenPass(GpuResource& destination, ProgramBindings& program, const Region& region) {
    Adapter* adapter = destination.GetAdapter();
    if (!adapter || (!program.glProgram && !program.glPipeline)) return;
    DrawContext& draw = adapter->GetDrawContext();
    TargetSet set = RegionTargets(region);
    set.colorTargets[0] = &destination;
    draw.BindTargets(set);
    draw.DrawFullScreen(program, 3);
    for (auto& view : program.resources[kPixelStage]) view = nullptr;
    draw.UnbindTargets();
}
