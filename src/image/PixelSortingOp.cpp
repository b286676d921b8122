/*
 * Sorts pixels on the GPU and exposes this as an operator. Run takes one step per enabled
 * direction, rows before columns, alternating between two RGBA16F work textures unless the last
 * step can write the destination directly; if the result ends anywhere else, it is copied into the
 * destination. Each step first prefills its output when needed and finds each line's runs into a
 * structured buffer. It then uses either the rank program or a sequence of keys, repeated merges
 * and place over two RG32F key textures. Work textures, the runs buffer and the key textures
 * persist between frames and are remade only when sizes change.
 */
#include "image/PixelSortingOp.h"

#include <algorithm>

#include "deferred/CopyPass.h"
#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/FormatTable.h"
#include "device/GpuResource.h"
#include "device/SamplerDesc.h"
#include "device/ShaderLoader.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "graph/OperatorRegistry.h"
#include "graph/Property.h"
#include "image/PostStep.h"
#include "graph/Profiler.h"

namespace {
const OperatorRegistration<PixelSortingOp> kRegistration("PixelSorting");

// Input positions, in the order the constructor declares them.
enum PixelSortingInput { kImageIn, kBlackVal, kHorizontal, kVertical, kInvertSort, kUseColorAverage, kMode };

// Only the sixth entry, the compute one, is named.
const ShaderEntryPoints kCompute{nullptr, nullptr, nullptr, nullptr, nullptr, "main"};
const ShaderEntryPoints kCopyEntries{"VS", nullptr, nullptr, nullptr, "PS", nullptr};
const ShaderProgramRegistrar kRangeManifest("pixelSorting//pixelRange", kCompute);
const ShaderProgramRegistrar kSortManifest("pixelSorting//pixelSort", kCompute);
// The three merge-sort programs come from one source and differ only in their compute entry.
const ShaderEntryPoints kKeysEntry{nullptr, nullptr, nullptr, nullptr, nullptr, "keys"};
const ShaderEntryPoints kMergeEntry{nullptr, nullptr, nullptr, nullptr, nullptr, "merge"};
const ShaderEntryPoints kPlaceEntry{nullptr, nullptr, nullptr, nullptr, nullptr, "place"};
const ShaderProgramRegistrar kKeysManifest("pixelSorting//mergeSort", kKeysEntry);
const ShaderProgramRegistrar kMergeManifest("pixelSorting//mergeSort", kMergeEntry);
const ShaderProgramRegistrar kPlaceManifest("pixelSorting//mergeSort", kPlaceEntry);

// Threads a group of any of the programs along its first dimension.
constexpr uint32_t kGroupThreads = 64;
// The longest line the merge sort's keys hold (start and position share a float); longer lines
// take the rank path.
constexpr uint32_t kMergeSortLength = 4096;

// Returns null when the build fails or the program does not link; Ready then reports false and Run
// draws nothing.
std::unique_ptr<ShaderProgram> Build(const char* name, const ShaderEntryPoints& entries) {
    auto program = std::make_unique<ShaderProgram>();
    if (!BuildBuiltInProgram(name, entries, *program) || !program->Linked()) return nullptr;
    return program;
}
}  // namespace

PixelSorter::PixelSorter(Adapter& adapter) : adapter_(adapter) {
    range_ = Build("pixelSorting//pixelRange", kCompute);
    sort_ = Build("pixelSorting//pixelSort", kCompute);
    keys_ = Build("pixelSorting//mergeSort", kKeysEntry);
    merge_ = Build("pixelSorting//mergeSort", kMergeEntry);
    place_ = Build("pixelSorting//mergeSort", kPlaceEntry);
    // The copy program is the only graphics program, and it gets the copy render state for its
    // full-screen pass.
    copy_ = Build("copy", kCopyEntries);
    if (copy_) copy_->renderState = adapter.GetRenderState(CopyRenderStateDesc());
}

PixelSorter::~PixelSorter() = default;

bool PixelSorter::Ready() const { return range_ && sort_ && keys_ && merge_ && place_ && copy_; }

GpuResource& PixelSorter::Work(int i, uint32_t width, uint32_t height) {
    auto& t = work_[i];
    // Remade only when the size changes, so a resized source replaces the texture; the format
    // always stays RGBA16F.
    if (!t || t->Width() != width || t->Height() != height) {
        t = std::make_unique<GpuResource>(
            &adapter_, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget |
                                            ResourceDesc::kShaderResource | ResourceDesc::kUnorderedAccess |
                                            ResourceDesc::kUsageDefault,
                                        FormatCode::RGBA16F, width, height));
    }
    return *t;
}

// One uint per pixel of the region; grown when a larger region comes, never shrunk.
GpuResource* PixelSorter::Runs(uint32_t pixels) {
    // A failed allocation leaves the capacity at zero, so the next call tries again. A 1920 × 1080
    // region asks for 2,073,600 entries of 4 bytes each.
    if (!runs_ || runsCapacity_ < pixels) {
        runs_ = GpuResource::CreateStructuredBuffer(&adapter_, pixels, 4, nullptr, 0);
        runsCapacity_ = runs_ ? pixels : 0;
    }
    return runs_.get();
}

// Two key textures, a texel a pixel of the region (a line a row), remade when the shape changes.
bool PixelSorter::KeyTextures(uint32_t length, uint32_t lines) {
    for (auto& k : keyTextures_) {
        // Both textures share one shape, and only a mismatched one is remade.
        if (k && k->Width() == length && k->Height() == lines) continue;
        k = std::make_unique<GpuResource>(
            &adapter_, MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                            ResourceDesc::kUnorderedAccess | ResourceDesc::kUsageDefault,
                                        FormatCode::RG32F, length, lines));
    }
    // Returning false sends the step down the rank path.
    return keyTextures_[0] && keyTextures_[1];
}

// A whole-texture copy through the copy program, so the formats may differ.
void PixelSorter::Copy(GpuResource& from, GpuResource& to) {
    // When format and size are identical, a plain resource copy is used and nothing is drawn.
    if (from.Desc().format == to.Desc().format && from.Width() == to.Width() && from.Height() == to.Height()) {
        adapter_.GetDrawContext().CopyResource(to, from);
        return;
    }
    if (ConstantBuffer* cb = copy_->GetConstantBuffer(0)) {
        const float one[2] = {1.0f, 1.0f}, zero[2] = {0.0f, 0.0f};
        const float resolution[2] = {float(to.Width()), float(to.Height())};
        cb->Begin();
        // A unit region scale, a zero offset and a Region the size of the target make the pass
        // draw over the whole destination.
        cb->Set("gScale", 1.0f);
        cb->Set("gResolution", resolution);
        cb->Set("gRegionScale", one);
        cb->Set("gRegionOffset", zero);
        cb->End();
    }
    copy_->SetShaderResource(kPixelStage, 0, &from, ImageSamplerDesc());
    FullScreenPass(to, *copy_, Region{0, 0, int32_t(to.Width()), int32_t(to.Height())});
}

bool PixelSorter::Covers(const GpuResource& texture, const Region& region) {
    // Widened to 64 bits so that x + width cannot overflow. The result is true only when the
    // region reaches every edge of the texture.
    return region.x <= 0 && region.y <= 0 && int64_t(region.x) + region.width >= int64_t(texture.Width()) &&
           int64_t(region.y) + region.height >= int64_t(texture.Height());
}

void PixelSorter::Step(GpuResource& from, GpuResource& to, const Region& region, const PixelSortingSettings& s,
                       bool horizontal) {
    // Negative region sizes count as zero. A horizontal step treats rows as its lines and a
    // vertical step treats columns as its lines; the length is capped at 65535.
    const uint32_t width = uint32_t(std::max(region.width, 0)), height = uint32_t(std::max(region.height, 0));
    const uint32_t lines = horizontal ? height : width, length = std::min<uint32_t>(horizontal ? width : height, 65535);
    // For example, a horizontal step over a 1920-wide region uses the merge sort, while a
    // 5000-wide one exceeds kMergeSortLength and ranks. An empty region also counts as rank, so it
    // still copies before returning below.
    const bool rank = forceRankPath_ || lines == 0 || length == 0 || length > kMergeSortLength ||
                      !KeyTextures(length, lines);
    // The merge sort writes every pixel of the region; the rank path only those it moves.
    if (rank || !Covers(to, region)) Copy(from, to);
    const float regionValues[4] = {float(region.x), float(region.y), float(region.width), float(region.height)};
    // The same constants go to all five compute programs, even when the dispatches below are
    // skipped.
    for (ShaderProgram* p : {range_.get(), sort_.get(), keys_.get(), merge_.get(), place_.get()}) {
        if (ConstantBuffer* cb = p->GetConstantBuffer(0)) {
            cb->Begin();
            cb->Set("gBlackVal", s.blackVal);
            cb->Set("gHorizontal", horizontal ? 1.0f : 0.0f);
            cb->Set("gRegion", regionValues);
            cb->Set("gMode", float(s.mode));
            cb->Set("gInvertSort", s.invertSort ? 1.0f : 0.0f);
            cb->Set("gUseColorAverage", s.useColorAverage ? 1.0f : 0.0f);
            cb->End();
        }
    }
    // With nothing to sort, the step ends after the copy, if one was made.
    if (lines == 0 || length == 0) return;
    GpuResource* runs = Runs(lines * length);
    if (!runs) return;
    DrawContext& draw = adapter_.GetDrawContext();
    // One thread per pixel of a line, rounded up to whole groups: 1920 pixels give 30 groups of
    // 64.
    const uint32_t groups = (length + kGroupThreads - 1) / kGroupThreads;
    range_->SetShaderResource(kComputeStage, 0, &from);
    range_->SetUnorderedAccess(1, runs);
    // The range pass dispatches over lines only (1080 lines make 17 groups) and fills runs for the
    // passes that follow.
    draw.Dispatch(*range_, (lines + kGroupThreads - 1) / kGroupThreads, 1);
    if (rank) {
        sort_->SetShaderResource(kComputeStage, 0, &from);
        sort_->SetUnorderedAccess(1, runs);
        sort_->SetUnorderedAccess(2, &to);
        draw.Dispatch(*sort_, groups, lines);
    } else {
        keys_->SetShaderResource(kComputeStage, 0, &from);
        keys_->SetUnorderedAccess(1, runs);
        keys_->SetUnorderedAccess(3, keyTextures_[0].get());
        // Slot 1 of keys_ is left empty; the keys go only to unordered-access slot 3.
        keys_->SetShaderResource(kComputeStage, 1, nullptr);
        draw.Dispatch(*keys_, groups, lines);
        int sorted = 0;
        // The block size doubles while it stays below the length. A length of 1920 gives blocks 1
        // to 1024, which is eleven passes, each reading keyTextures_[sorted] and writing the other
        // texture, so sorted ends at 1.
        for (uint32_t block = 1; block < length; block <<= 1) {
            if (ConstantBuffer* cb = merge_->GetConstantBuffer(1)) {
                cb->Begin();
                cb->Set("gBlockSize", block);
                cb->End();
            }
            merge_->SetShaderResource(kComputeStage, 1, keyTextures_[sorted].get());
            merge_->SetUnorderedAccess(3, keyTextures_[1 - sorted].get());
            draw.Dispatch(*merge_, groups, lines);
            sorted = 1 - sorted;
        }
        place_->SetShaderResource(kComputeStage, 0, &from);
        place_->SetUnorderedAccess(2, &to);
        // place reads whichever texture the last merge wrote. With a length of 1 no merge runs,
        // and place reads the output of keys_ itself.
        place_->SetShaderResource(kComputeStage, 1, keyTextures_[sorted].get());
        draw.Dispatch(*place_, groups, lines);
    }
    // Every binding is cleared, so no texture stays attached to these programs when the next step
    // or operator uses it.
    for (ShaderProgram* p : {range_.get(), sort_.get(), keys_.get(), merge_.get(), place_.get()}) {
        p->SetShaderResource(kComputeStage, 0, nullptr);
        p->SetShaderResource(kComputeStage, 1, nullptr);
        for (auto& view : p->unorderedAccess) view = nullptr;
    }
}

bool PixelSorter::Run(GpuResource& source, GpuResource& destination, const Region& region,
                      const PixelSortingSettings& s) {
    ProfilePass profilePass("Post: PixelSorting");
    if (!Ready() || (!s.horizontal && !s.vertical)) return false;
    // The last step writes straight into the destination when the program can write its format.
    const bool direct = destination.Desc().format == FormatCode::RGBA16F && destination.Width() == source.Width() &&
                        destination.Height() == source.Height() && &destination != &source;
    GpuResource* current = &source;
    for (const bool horizontal : {true, false}) {
        if (!(horizontal ? s.horizontal : s.vertical)) continue;
        // The vertical step is always last; the horizontal step is last only when vertical is off.
        const bool last = !horizontal || !s.vertical;
        GpuResource& to =
            last && direct ? destination : Work(current == work_[0].get() ? 1 : 0, source.Width(), source.Height());
        Step(*current, to, region, s, horizontal);
        current = &to;
    }
    // Handles steps that ended in a work texture.
    if (current != &destination) Copy(*current, destination);
    return true;
}

PixelSortingOp::PixelSortingOp() {
    category = OperatorCategory::Image;
    AddImageInput("ImageIn");
    AddFloatInput("BlackVal", 0.1f);
    AddFloatInput("Horizontal", 1.0f);
    AddFloatInput("Vertical", 0.0f);
    AddFloatInput("InvertSort", 0.0f);
    AddFloatInput("UseColorAverage", 1.0f);
    AddFloatInput("Mode", 0.0f);
    AddChoices({"Black", "White"});
    AddOutput(PropertyType::Image, "ImageOut", std::make_unique<PixelSortingFunction>());
    FinishDeclaration();
}

PixelSortingOp::PixelSortingFunction::PixelSortingFunction() {
    // The sorter exists only when an adapter is current at construction; without it, every
    // Evaluate leaves the image unchanged.
    if (Adapter* adapter = CurrentAdapter()) sorter_ = std::make_unique<PixelSorter>(*adapter);
}
PixelSortingOp::PixelSortingFunction::~PixelSortingFunction() = default;

void PixelSortingOp::PixelSortingFunction::Evaluate(float time, const SourceList& sources, RenderContext& ctx) {
    // The input is evaluated first so ctx.currentImage holds its result. The settings are read
    // every frame, even when nothing is drawn.
    sources[kImageIn]->Evaluate(time, ctx);
    PixelSortingSettings s;
    s.blackVal = EvaluateFloat(*sources[kBlackVal], time, ctx);
    s.horizontal = AsBool(EvaluateFloat(*sources[kHorizontal], time, ctx));
    s.vertical = AsBool(EvaluateFloat(*sources[kVertical], time, ctx));
    s.invertSort = AsBool(EvaluateFloat(*sources[kInvertSort], time, ctx));
    s.useColorAverage = AsBool(EvaluateFloat(*sources[kUseColorAverage], time, ctx));
    s.mode = AsInt(EvaluateFloat(*sources[kMode], time, ctx));
    GpuResource* source = ctx.currentImage;
    if (!sorter_ || !source || ctx.loading) return;
    GpuResource* destination = PostDestination(ctx, source);
    if (!destination) return;
    // The current image moves only when Run reports a draw; with both directions off, for example,
    // the source stays current.
    if (sorter_->Run(*source, *destination, ctx.region, s)) ctx.currentImage = destination;
}
