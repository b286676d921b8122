/*
 * Registers five image-chain operators. Image takes a target from the context's pool, optionally
 * clears it, makes it the current image and evaluates its input chain into it. It may then clear
 * the g-buffer, and it restores the region afterwards. ImageEval evaluates its input only inside a
 * time window. ImageGroup evaluates all its connections or one chosen one. GBuffer begins a
 * screen-sized chain before evaluating its input. SplitGBuffer evaluates its input and then points
 * the current image at one g-buffer target.
 */
#include "image/ImageOperators.h"

#include "deferred/GBufferSet.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "graph/OperatorRegistry.h"
#include "image/ImageBuffer.h"
#include "image/ImagePass.h"

namespace {
const OperatorRegistration<ImageOp> kImageRegistration("Image");
const OperatorRegistration<ImageEvalOp> kImageEvalRegistration("ImageEval");
const OperatorRegistration<ImageGroupOp> kImageGroupRegistration("ImageGroup");
const OperatorRegistration<GBufferOp> kGBufferRegistration("GBuffer");
const OperatorRegistration<SplitGBufferOp> kSplitGBufferRegistration("SplitGBuffer");

// The clear colour spans inputs 1 to 4, so the remaining inputs run from 5 (the clear toggle) to
// 10 (format), in declaration order.
enum ImageInput { kImageIn = 0, kClear = 1, kClearToggle = 5, kSizeX, kSizeY, kClearGBufferAfter, kSetRegion, kFormat };
struct ImageEvalInput { enum : size_t { kImageIn, kStart, kEnd }; };
struct ImageGroupInput { enum : size_t { kInImage, kEvalIndex }; };
struct GBufferInput { enum : size_t { kImageIn }; };
struct SplitGBufferInput { enum : size_t { kInImage }; };
}  // namespace

ImageOp::ImageOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddColorInput("Clear", 0.0f, 0.0f, 0.0f, 0.0f);
    AddFloatInput("Clear", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Size.X", 0.0f, PropertyFlags::Integer);
    AddFloatInput("Size.Y", 0.0f, PropertyFlags::Integer);
    AddFloatInput("ClearGBufferAfter", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("SetRegionToCurrentSize", 0.0f, PropertyFlags::Toggle);
    AddFloatInput("Format", 0.0f, PropertyFlags::Choice);
    AddChoices({"RGBA16", "RGBA8"});
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<ImageFunction>());
    FinishDeclaration();
}

void ImageOp::ImageFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    auto in = [&](int i) { return EvaluateFloat(*sources[size_t(i)], time, ctx); };
    sizeX = AsInt(in(kSizeX));
    sizeY = AsInt(in(kSizeY));
    const int32_t format = AsInt(in(kFormat));
    // Choice 1 selects RGBA8; 0 and any other value select RGBA16F.
    const uint32_t code = format == 1 ? FormatCode::RGBA8 : FormatCode::RGBA16F;
    const int32_t width = ImageExtent(sizeX, ctx.screenWidth), height = ImageExtent(sizeY, ctx.screenHeight);
    ImageResources* images = GetImageResources(ctx);
    target = nullptr;
    if (images) {
        // Only when both sizes are nonzero is the target a fixed-size one; otherwise it is
        // screen-relative at screen extent.
        const bool sized = sizeX != 0 && sizeY != 0;
        target = sized ? &images->targets.Take(images->adapter, uint32_t(width), uint32_t(height), code, false)
                       : &images->targets.Take(images->adapter, uint32_t(ImageExtent(0, ctx.screenWidth)),
                                               uint32_t(ImageExtent(0, ctx.screenHeight)), code, true);
    }

    float clear[4];
    for (int c = 0; c < 4; ++c) clear[c] = in(kClear + c);
    const bool clearTarget = AsBool(in(kClearToggle));
    const bool clearGBuffer = AsBool(in(kClearGBufferAfter));
    const bool setRegion = AsBool(in(kSetRegion));

    // This region is set before it is saved, so it outlasts the call, unlike the size override
    // below, which is undone at the end.
    if (setRegion)
        ctx.region = Region{0, 0, sizeX != 0 ? sizeX : ctx.screenWidth, sizeY != 0 ? sizeY : ctx.screenHeight};
    const Region saved = ctx.region;
    // When either size is nonzero, the input chain sees a region of exactly sizeX by sizeY at the
    // origin.
    if (sizeX != 0 || sizeY != 0) ctx.region = Region{0, 0, sizeX, sizeY};

    // A target exists only if image resources were found, so images is non-null here.
    if (clearTarget && target) {
        DrawContext& draw = images->adapter.GetDrawContext();
        draw.ClearTarget(*target, clear);
        draw.UnbindTargets();
    }
    // The input chain draws into the current image, so the target must be set before the input is
    // evaluated.
    ctx.currentImage = target;
    sources[kImageIn]->Evaluate(time, ctx);

    if (clearGBuffer && ctx.gbuffer && images) {
        // The chain's own clear values: zero in the normal and material targets would read as a
        // surface at distance zero everywhere.
        DrawContext& draw = images->adapter.GetDrawContext();
        ctx.gbuffer->Clear(draw);
        if (ctx.depthTarget) {
            // Clears the depth target's first channel to 1 and the others to 0.
            const float depth[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            draw.ClearTarget(*ctx.depthTarget, depth);
        }
        draw.UnbindTargets();
    }
    // Undoes the size override at 666 but keeps any region set at 663.
    ctx.region = saved;
}

ImageEvalOp::ImageEvalOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("Start", 0.0f);
    AddFloatInput("End", 1000.0f);
    AddOutput(PropertyType::Image, "SceneOut", std::make_unique<ImageEvalFunction>());
    FinishDeclaration();
}

void ImageEvalOp::ImageEvalFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    const float start = EvaluateFloat(*sources[ImageEvalInput::kStart], time, ctx);
    const float end = EvaluateFloat(*sources[ImageEvalInput::kEnd], time, ctx);
    // Both bounds are inclusive; with the default inputs the image runs for times 0 through 1000.
    if (start <= time && time <= end) sources[ImageEvalInput::kImageIn]->Evaluate(time, ctx);
}

ImageGroupOp::ImageGroupOp() {
    category = OperatorCategory::Image;
    AddImageInput("InImage", PropertyFlags::MultipleConnections);
    AddFloatInput("EvalIndex", 0.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Image, "OutImage", std::make_unique<GroupFunction>());
    FinishDeclaration();
}

void ImageGroupOp::GroupFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // A negative index evaluates every connection in order, and an index in range evaluates just
    // that one. An index past the end evaluates nothing.
    const int32_t index = AsInt(EvaluateFloat(*sources[ImageGroupInput::kEvalIndex], time, ctx));
    // A copy: evaluating an image may change what is connected (a graph linked in by the timeline).
    const SourceList images = sources[ImageGroupInput::kInImage]->sources;
    if (index < 0) {
        for (Property* image : images) image->Evaluate(time, ctx);
    } else if (size_t(index) < images.size()) {
        images[size_t(index)]->Evaluate(time, ctx);
    }
}

GBufferOp::GBufferOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<GBufferFunction>());
    FinishDeclaration();
}

void GBufferOp::GBufferFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The chain starts at screen extent on both axes before the input is evaluated.
    BeginChain(ctx, ChainParameters{ImageExtent(0, ctx.screenWidth), ImageExtent(0, ctx.screenHeight), true, false});
    sources[GBufferInput::kImageIn]->Evaluate(time, ctx);
}

SplitGBufferOp::SplitGBufferOp() {
    category = OperatorCategory::Image;
    AddImageInput("InImage");
    for (const char* name : {"Albedo", "Normal", "Material", "Emissive"})
        AddOutput(PropertyType::Image, name, std::make_unique<SplitFunction>());
    FinishDeclaration();
    NumberOutputs();
}

void SplitGBufferOp::SplitFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    sources[SplitGBufferInput::kInImage]->Evaluate(time, ctx);
    // Without a g-buffer, or with an output index outside 0 to kVelocity - 1, the current image
    // stays whatever the input left.
    if (ctx.gbuffer && outputIndex >= 0 && outputIndex < GBufferSet::kVelocity)
        ctx.currentImage = ctx.gbuffer->Target(outputIndex);
}
