/*
 * Keeps drawn copies of the G-buffer's normal and emissive targets for sprite shaders, binds them
 * to pixel slots 5 and 6, and builds the blend state for drawing sprites into albedo and material.
 * Call CopyAndBind before the sprite draw and Unbind after it.
 */
#include "simulation/SpriteSceneCopy.h"

#include "deferred/CopyPass.h"
#include "deferred/GBufferSet.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/ShaderProgram.h"
#include "graph/RenderContext.h"

namespace {
void CopyInto(RenderContext& ctx, std::unique_ptr<GpuResource>& copy, GpuResource& source) {
    // Reallocates only when the copy is missing or its size or format no longer matches the
    // source, such as after the G-buffer is resized.
    if (!copy || copy->Width() != source.Width() || copy->Height() != source.Height() ||
        copy->Desc().format != source.Desc().format)
        copy = std::make_unique<GpuResource>(source.GetAdapter(), source.Desc());
    const Region whole{0, 0, int32_t(source.Width()), int32_t(source.Height())};
    CopyPass(ctx, *copy, source, whole, CopyRenderStateDesc());
}
}  // namespace

SpriteSceneCopy::SpriteSceneCopy() = default;
SpriteSceneCopy::~SpriteSceneCopy() = default;

void SpriteSceneCopy::CopyAndBind(RenderContext& ctx, ShaderProgram& program, Targets which) {
    CopyInto(ctx, normal_, *ctx.gbuffer->Target(GBufferSet::kNormal));
    program.SetShaderResource(kPixelStage, 5, normal_.get(), ImageSamplerDesc());
    // Bit 2 is set in kNormalAndEmissive (3) but not in kNormalOnly (1); the normal is copied
    // either way.
    if (which & 2) {
        CopyInto(ctx, emissive_, *ctx.gbuffer->Target(GBufferSet::kEmissive));
        program.SetShaderResource(kPixelStage, 6, emissive_.get(), ImageSamplerDesc());
    } else {
        program.SetShaderResource(kPixelStage, 6, nullptr);
    }
}

void SpriteSceneCopy::Unbind(ShaderProgram& program) {
    program.SetShaderResource(kPixelStage, 5, nullptr);
    program.SetShaderResource(kPixelStage, 6, nullptr);
}

RenderStateDesc SpriteSceneCopy::BlendedState(RenderStateDesc base) {
    base.flags |= RenderStateDesc::kIndependentBlend;
    // Every blend code and write mask of the first five targets is zeroed before albedo and
    // material get theirs.
    for (int t = 0; t < 5; ++t) {
        base.colorBlend[t] = 0;
        base.alphaBlend[t] = 0;
        base.writeDisable[t] = 0;
    }
    base.colorBlend[GBufferSet::kAlbedo] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    base.alphaBlend[GBufferSet::kAlbedo] = Blend::Code(Blend::One, Blend::InvSrcAlpha, Blend::Add);
    base.colorBlend[GBufferSet::kMaterial] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    // A Zero, One alpha blend keeps the destination alpha, so the shading model stored there
    // survives the sprite.
    base.alphaBlend[GBufferSet::kMaterial] = Blend::Code(Blend::Zero, Blend::One, Blend::Add);
    base.writeDisable[GBufferSet::kMaterial] = 0x8;
    return base;
}
