/*
 * Registers two image operators, mask and blend, that use a pixel shader to combine the images
 * their inputs draw. Each evaluation records the current image on entry, then evaluates its image
 * inputs one after another and reads ctx.currentImage after each. It then reads its settings and
 * gets a target from CompositeDestination. Finally it binds sources and constants, draws one pass
 * over the whole target, and makes that target the current image. An early return leaves whatever
 * image the last evaluated input left.
 */
#include "image/CompositeOperators.h"

#include "device/ConstantBuffer.h"
#include "device/GpuResource.h"
#include "device/ShaderManifest.h"
#include "graph/OperatorRegistry.h"

namespace {
const OperatorRegistration<MaskImageOp> kMaskRegistration("MaskImage");
const OperatorRegistration<BlendOp> kBlendRegistration("Blend");

// Input positions, in the order the constructors declare them.
struct MaskImageInput { enum : size_t { kImageIn, kMask, kThreshold, kChannelMask, kInvert = kChannelMask + 4 }; };
struct BlendInput { enum : size_t { kImageA, kImageB, kImageMask, kColor, kAlpha }; };

// Only vertex and pixel entry points are given.
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kMaskManifest("mask", kEntries);
const ShaderProgramRegistrar kBlendManifest("blend", kEntries);

// This region covers the whole texture and is used in place of ctx.region.
Region Whole(const GpuResource& texture) { return Region{0, 0, int32_t(texture.Width()), int32_t(texture.Height())}; }
}  // namespace

MaskImageOp::MaskImageOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddImageInput("Mask");
    AddFloatInput("Threshold", 0.5f);
    AddColorInput("ChannelMask", 0.0f, 0.0f, 0.0f, 1.0f);
    AddFloatInput("Invert", 0.0f, PropertyFlags::Toggle);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<MaskFunction>());
    FinishDeclaration();
}

void MaskImageOp::MaskFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    ShaderProgram* program = program_.Get();  // built during warm-up, whatever the inputs give
    // The entry image is saved before the inputs overwrite ctx.currentImage.
    GpuResource* entry = ctx.currentImage;
    sources[MaskImageInput::kImageIn]->Evaluate(time, ctx);
    GpuResource* source = ctx.currentImage;
    sources[MaskImageInput::kMask]->Evaluate(time, ctx);
    GpuResource* mask = ctx.currentImage;
    // The mask is evaluated even when the source gave no image. If either one is null, nothing is
    // drawn.
    if (!source || !mask) return;
    float channels[4];
    for (size_t c = 0; c < 4; ++c) channels[c] = EvaluateFloat(*sources[MaskImageInput::kChannelMask + c], time, ctx);
    const float invert = EvaluateFloat(*sources[MaskImageInput::kInvert], time, ctx);
    const float threshold = EvaluateFloat(*sources[MaskImageInput::kThreshold], time, ctx);

    GpuResource* destination = CompositeDestination(ctx, entry, {source, mask});
    if (!program || !destination) return;
    // The source goes to pixel slot 0 and the mask to slot 1.
    program->SetShaderResource(kPixelStage, 0, source, ImageSamplerDesc());
    program->SetShaderResource(kPixelStage, 1, mask, ImageSamplerDesc());
    if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
        cb->Begin();
        cb->Set("gChannelMask", channels);
        cb->Set("gThreshold", threshold);
        cb->Set("gInvert", invert);
        cb->End();
    }
    // The pass covers the whole destination, whatever ctx.region is.
    DrawImagePass(ctx, *program, *destination, Whole(*destination));
    ctx.currentImage = destination;
}

BlendOp::BlendOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageA");
    AddImageInput("ImageB");
    AddImageInput("ImageMask");
    AddFloatInput("Color", 0.0f, PropertyFlags::Choice);
    AddChoices({"Normal", "Add", "Mul", "Diff"});
    AddFloatInput("Alpha", 0.0f, PropertyFlags::Choice);
    AddChoices({"Normal", "MaskA", "MaskB", "Opaque"});
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<BlendFunction>());
    FinishDeclaration();
}

void BlendOp::BlendFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    ShaderProgram* program = program_.Get();  // built during warm-up, whatever the inputs give
    GpuResource* entry = ctx.currentImage;
    sources[BlendInput::kImageA]->Evaluate(time, ctx);
    GpuResource* a = ctx.currentImage;
    // Unlike the mask operator, B is not evaluated when A gives no image.
    if (!a) return;
    sources[BlendInput::kImageB]->Evaluate(time, ctx);
    GpuResource* b = ctx.currentImage;
    if (!b) return;
    GpuResource* mask = nullptr;
    // An unconnected mask input is not evaluated. Reading ctx.currentImage after it would give the
    // image B left.
    if (!sources[BlendInput::kImageMask]->sources.empty()) {
        sources[BlendInput::kImageMask]->Evaluate(time, ctx);
        mask = ctx.currentImage;
    }
    // Each choice reaches the shader as a whole number in float form.
    const float colorMode = float(AsInt(EvaluateFloat(*sources[BlendInput::kColor], time, ctx)));
    const float alphaMode = float(AsInt(EvaluateFloat(*sources[BlendInput::kAlpha], time, ctx)));

    // The candidate list can hold a null mask.
    GpuResource* destination = CompositeDestination(ctx, entry, {a, b, mask});
    if (!program || !destination) return;
    program->SetShaderResource(kPixelStage, 0, a, ImageSamplerDesc());
    program->SetShaderResource(kPixelStage, 1, b, ImageSamplerDesc());
    // Slot 2 is always bound. A fills it when there is no mask, and gMaskConnected 0 marks that
    // case.
    program->SetShaderResource(kPixelStage, 2, mask ? mask : a, ImageSamplerDesc());
    if (ConstantBuffer* cb = program->GetConstantBuffer(0)) {
        // The choices reach the shader: without them every setting would blend alike.
        cb->Begin();
        cb->Set("gColorMode", colorMode);
        cb->Set("gAlphaMode", alphaMode);
        cb->Set("gMaskConnected", mask ? 1.0f : 0.0f);
        cb->End();
    }
    DrawImagePass(ctx, *program, *destination, Whole(*destination));
    // The blended destination becomes the image the caller sees.
    ctx.currentImage = destination;
}
