#include "simulation/SpriteSceneCopy.h"

#include "deferred/GBufferSet.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/ShaderProgram.h"

namespace {
void CopyInto(Adapter& adapter, std::unique_ptr<GpuResource>& copy, const GpuResource& source) {
    if (!copy || copy->Width() != source.Width() || copy->Height() != source.Height() ||
        copy->Desc().format != source.Desc().format)
        copy = std::make_unique<GpuResource>(&adapter, source.Desc());
    copy->CopyFrom(source);
}
}  // namespace

SpriteSceneCopy::SpriteSceneCopy() = default;
SpriteSceneCopy::~SpriteSceneCopy() = default;

void SpriteSceneCopy::CopyAndBind(Adapter& adapter, const GBufferSet& gbuffer, ShaderProgram& program) {
    CopyInto(adapter, normal_, *gbuffer.Target(GBufferSet::kNormal));
    CopyInto(adapter, emissive_, *gbuffer.Target(GBufferSet::kEmissive));
    program.SetShaderResource(kPixelStage, 5, normal_.get(), ImageSamplerDesc());
    program.SetShaderResource(kPixelStage, 6, emissive_.get(), ImageSamplerDesc());
}

void SpriteSceneCopy::Unbind(ShaderProgram& program) {
    program.SetShaderResource(kPixelStage, 5, nullptr);
    program.SetShaderResource(kPixelStage, 6, nullptr);
}

RenderStateDesc SpriteSceneCopy::BlendedState(RenderStateDesc base) {
    base.flags |= RenderStateDesc::kIndependentBlend;
    for (int t = 0; t < 5; ++t) {
        base.colorBlend[t] = 0;
        base.alphaBlend[t] = 0;
        base.writeDisable[t] = 0;
    }
    base.colorBlend[GBufferSet::kAlbedo] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    base.alphaBlend[GBufferSet::kAlbedo] = Blend::Code(Blend::One, Blend::InvSrcAlpha, Blend::Add);
    base.colorBlend[GBufferSet::kMaterial] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    base.alphaBlend[GBufferSet::kMaterial] = Blend::Code(Blend::Zero, Blend::One, Blend::Add);
    base.writeDisable[GBufferSet::kMaterial] = 0x8;
    return base;
}
