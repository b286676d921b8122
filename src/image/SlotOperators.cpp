/*
 * Implements the "SlotIn" and "SlotOut" image operators, which hand images between chains through
 * the context's slot table, a shared map from integer ID to texture. SlotIn renders its input into
 * a buffer it owns, stores that buffer under its ID and holds the table weakly so Forget can
 * remove its entries later. SlotOut only looks an ID up and makes the image found there current.
 */
#include "image/SlotOperators.h"

#include "deferred/CopyPass.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/ResourceDesc.h"
#include "device/Screen.h"
#include "graph/OperatorRegistry.h"
#include "image/ImageBuffer.h"
#include "image/ImagePass.h"

namespace {
const OperatorRegistration<SlotInOp> kSlotInRegistration("SlotIn");
const OperatorRegistration<SlotOutOp> kSlotOutRegistration("SlotOut");

// The color input fills four sources (2 to 5), so the toggle is source 6 and the sizes are 7 and
// 8.
enum SlotInInput { kImageIn = 0, kId, kClearColor, kClear = kClearColor + 4, kSizeX, kSizeY };
enum SlotOutInput { kSlotOutId };
}  // namespace

SlotInOp::SlotInOp() {
    category = OperatorCategory::Image;
    flags |= OperatorFlags::SlotInFlags;
    AddImageInput("ImageIn");
    AddFloatInput("ID", 0.0f, PropertyFlags::Integer);
    AddColorInput("Clear", 0.0f, 0.0f, 0.0f, 0.0f);
    AddFloatInput("Clear", 1.0f, PropertyFlags::Toggle);
    AddFloatInput("Size.X", 0.0f, PropertyFlags::Integer);
    AddFloatInput("Size.Y", 0.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<SlotInFunction>());
    FinishDeclaration();
}

SlotInOp::SlotInFunction::~SlotInFunction() { Forget(); }

// The slot table must never point at an image that is gone.
void SlotInOp::SlotInFunction::Forget() {
    // If the context's map is already gone, the lock yields null and there is nothing to clean.
    // Every entry naming this texture is erased, including ones left under IDs used earlier.
    const auto slots = table_.lock();
    if (!image_ || !slots) return;
    auto& table = *slots;
    for (auto it = table.begin(); it != table.end();) {
        if (it->second == &image_->Texture()) {
            it = table.erase(it);
        } else {
            ++it;
        }
    }
}

void SlotInOp::SlotInFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    auto in = [&](int i) { return EvaluateFloat(*sources[size_t(i)], time, ctx); };
    const int32_t sizeX = AsInt(in(kSizeX)), sizeY = AsInt(in(kSizeY));
    float clear[4];
    for (int c = 0; c < 4; ++c) clear[c] = in(kClearColor + c);
    const bool clearImage = AsBool(in(kClear));
    const int32_t id = AsInt(in(kId));
    const int32_t width = ImageExtent(sizeX, ctx.screenWidth), height = ImageExtent(sizeY, ctx.screenHeight);

    BeginChain(ctx, ChainParameters{width, height, false, false});
    ctx.region = Region{0, 0, width, height};

    Screen* screen = CurrentScreen();
    if (!screen) return;
    Adapter& adapter = screen->GetAdapter();
    // Only a missing image or a change of the size inputs rebuilds the buffer. With either size 0,
    // both dimensions come from ImageExtent(0, ...) and the kScreenFull flag is set instead.
    if (!image_ || sizeX != sizeX_ || sizeY != sizeY_) {
        Forget();
        const bool sized = sizeX != 0 && sizeY != 0;
        image_ = std::make_unique<ImageBuffer>(adapter, uint32_t(sized ? width : ImageExtent(0, ctx.screenWidth)),
                                               uint32_t(sized ? height : ImageExtent(0, ctx.screenHeight)),
                                               FormatCode::RGBA16F, sized ? 0 : ResourceDesc::kScreenFull);
        sizeX_ = sizeX;
        sizeY_ = sizeY;
    }
    GpuResource& persistent = image_->Texture();
    DrawContext& draw = adapter.GetDrawContext();
    if (clearImage) {
        draw.ClearTarget(persistent, clear);
        draw.UnbindTargets();
    }

    // With the persistent image current, an input that draws in place writes straight into it. If
    // the input leaves another image current, that one is copied in (not while loading) and the
    // persistent image becomes current again.
    ctx.currentImage = &persistent;
    sources[kImageIn]->Evaluate(time, ctx);
    if (ctx.currentImage && ctx.currentImage != &persistent) {
        if (!ctx.loading) CopyPass(ctx, persistent, *ctx.currentImage, ClampRegion(ctx.region, persistent),
                                 CopyRenderStateDesc());
        ctx.currentImage = &persistent;
    }
    (*ctx.slots)[id] = &persistent;
    table_ = ctx.slots;

    // The depth target is cleared to 1 after the slot's chain, so what evaluates next does not see
    // the depth the input wrote.
    if (ctx.depthTarget) {
        const float depth[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        draw.ClearTarget(*ctx.depthTarget, depth);
        draw.UnbindTargets();
    }
}

SlotOutOp::SlotOutOp() {
    category = OperatorCategory::Image;
    AddFloatInput("ID", 0.0f, PropertyFlags::Integer);
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<SlotOutFunction>());
    FinishDeclaration();
}

void SlotOutOp::SlotOutFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // find, not operator[], so an unknown ID adds no entry and leaves the current image as it was.
    const int32_t id = AsInt(EvaluateFloat(*sources[kSlotOutId], time, ctx));
    const auto& table = *ctx.slots;
    const auto it = table.find(id);
    if (it != table.end()) ctx.currentImage = it->second;
}
