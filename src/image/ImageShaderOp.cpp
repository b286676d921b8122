/*
 * Draws a shader loaded from the Filepath input over the region of the image that is current on
 * entry. It passes time, region parameters and nine floats as three triples, and binds the image
 * input, when connected, as texture 0. The program is loaded once, on the first evaluation.
 */
#include "image/ImageShaderOp.h"

#include "deferred/CopyPass.h"
#include "graph/OperatorInputs.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/GpuResource.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "image/ImagePass.h"

namespace {
const OperatorRegistration<ImageShaderOp> kRegistration("ImageShader");
const ShaderEntryPoints kEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kPlasma("data/shaders/imageShaders/plasma.hlsl", kEntries);
const ShaderProgramRegistrar kTunnel("data/shaders/imageShaders/tunnel.hlsl", kEntries);
const ShaderProgramRegistrar kKaleidoscope("data/shaders/imageShaders/kaleidoscope.hlsl", kEntries);

// Input positions: Param1 to Param3 are three floats each.
enum ImageShaderInput { kImageIn, kFilepath, kParam1, kParamCount = 9 };
}  // namespace

ImageShaderOp::ImageShaderOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddTextInput("Filepath", "", PropertyFlags::ShaderPath);
    for (const char* name : {"Param1.X", "Param1.Y", "Param1.Z", "Param2.X", "Param2.Y", "Param2.Z", "Param3.X",
                             "Param3.Y", "Param3.Z"})
        AddFloatInput(name, 1.0f);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ShaderFunction>());
    FinishDeclaration();
}

ImageShaderOp::ShaderFunction::ShaderFunction() = default;
ImageShaderOp::ShaderFunction::~ShaderFunction() = default;

void ImageShaderOp::ShaderFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // Filepath is read only on this first call, so later changes to it do not reload the program,
    // and a failed load is not retried.
    if (first_) {
        first_ = false;
        if (LoadProgramByPath(EvaluateText(*sources[kFilepath], time, ctx), kEntries, program_))
            if (Adapter* adapter = CurrentAdapter()) program_->renderState = adapter->GetRenderState(CopyRenderStateDesc());
    }
    float params[kParamCount];
    // All nine floats are evaluated every frame, before any early return; index 2 + 4, for
    // example, reads Param2.Y.
    for (int i = 0; i < kParamCount; ++i) params[i] = EvaluateFloat(*sources[kParam1 + size_t(i)], time, ctx);
    if (!program_ || !program_->HasStage(kVertexStage) || !program_->HasStage(kPixelStage)) return;

    // The image current on entry is the draw target. After the input is evaluated,
    // ctx.currentImage is set back to it, and the input's result is kept only as the texture to
    // read.
    GpuResource* destination = ctx.currentImage;
    GpuResource* source = nullptr;
    if (!sources[kImageIn]->sources.empty()) {
        sources[kImageIn]->Evaluate(time, ctx);
        source = ctx.currentImage;
        ctx.currentImage = destination;
    }
    // Nothing is drawn while loading, or when no image was current on entry.
    if (ctx.loading || !destination) return;
    // Reading and drawing one texture at once is undefined: such a pass draws into the next
    // swap-ring buffer instead.
    if (source == destination) destination = CompositeDestination(ctx, nullptr, {source});
    if (!destination) return;

    if (ConstantBuffer* cb = program_->GetConstantBuffer(0)) {
        cb->Begin();
        SetRegionParameters(*cb, ctx);
        cb->Set("gTime", time);
        // Each triple is three consecutive floats; gParam2, for example, takes params[3..5], which
        // are Param2.X to Param2.Z.
        cb->Set("gParam1", &params[0], sizeof(float) * 3);
        cb->Set("gParam2", &params[3], sizeof(float) * 3);
        cb->Set("gParam3", &params[6], sizeof(float) * 3);
        cb->End();
    }
    // source is null when ImageIn has no connection.
    program_->SetShaderResource(kPixelStage, 0, source, LinearClampSamplerDesc());
    DrawImagePass(ctx, *program_, *destination, ctx.region);
    // When the draw went into a swap-ring buffer, that buffer replaces the entry image as the
    // current one.
    ctx.currentImage = destination;
}
