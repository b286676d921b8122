/*
 * Reorders a fixed-size particle buffer by depth along an axis with six compute dispatches, all
 * from one shader. Sort first checks that every program and buffer exists and writes the axis into
 * the constant buffers of the three passes that read it. It then chains the passes: depth bounds,
 * per-block key counts and slots, a scan of block counts into offsets and bin totals, a scan of
 * bins into start positions, a scatter of keys, and a final reorder into sorted_. sorted_ is
 * copied back over the input. The buffers made in the constructor persist between sorts, and
 * blockCounts_ must be zero at the start of each one.
 */
#include "simulation/ParticleDepthSort.h"

#include <initializer_list>
#include <vector>

#include "device/Adapter.h"
#include "device/ConstantBuffer.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/ShaderManifest.h"

namespace {
// Only the sixth slot, the compute entry, is set; the other five stay null.
constexpr ShaderEntryPoints Compute(const char* entry) {
    return ShaderEntryPoints{nullptr, nullptr, nullptr, nullptr, nullptr, entry};
}
const ShaderEntryPoints kBounds = Compute("depthBounds"), kCount = Compute("countKeys"),
                        kScanBlocks = Compute("scanBlocks"), kScanBins = Compute("scanBins"),
                        kScatter = Compute("scatterKeys"), kOrder = Compute("orderKeys");
// One registration per entry point, all in the same shader.
const ShaderProgramRegistrar kManifest[] = {
    {"particles//depthSort", kBounds},     {"particles//depthSort", kCount},   {"particles//depthSort", kScanBlocks},
    {"particles//depthSort", kScanBins},   {"particles//depthSort", kScatter}, {"particles//depthSort", kOrder}};

// The sizes of the count, offset and start buffers and the scanBlocks group count are all derived
// from this.
constexpr uint32_t kBins = 16384;  // as the shader's
// One block per 1024-particle thread group, the same count Sort dispatches for the per-particle
// passes.
constexpr uint32_t kBlocks = kParticleCount / 1024;

// A register slot paired with the resource bound there for one dispatch.
struct Binding {
    uint32_t slot;
    GpuResource* resource;
};

// Binds one dispatch's resources on their registers and unbinds them afterwards.
void Run(DrawContext& draw, ShaderProgram& program, std::initializer_list<Binding> reads,
         std::initializer_list<Binding> writes, uint32_t groups) {
    for (const Binding& r : reads) program.SetShaderResource(kComputeStage, r.slot, r.resource);
    for (const Binding& w : writes) program.SetUnorderedAccess(w.slot, w.resource);
    draw.Dispatch(program, groups, 1);
    // Clearing every slot after the dispatch means a buffer written here is no longer bound for
    // writing when a later dispatch binds it for reading.
    for (const Binding& w : writes) program.SetUnorderedAccess(w.slot, nullptr);
    for (const Binding& r : reads) program.SetShaderResource(kComputeStage, r.slot, nullptr);
}
}  // namespace

ParticleDepthSorter::ParticleDepthSorter()
    : bounds_("particles//depthSort", kBounds), count_("particles//depthSort", kCount),
      scanBlocks_("particles//depthSort", kScanBlocks), scanBins_("particles//depthSort", kScanBins),
      scatter_("particles//depthSort", kScatter), order_("particles//depthSort", kOrder) {
    // Without a device every buffer stays null, and Sort then returns false at its sorted_ check.
    Adapter* adapter = CurrentAdapter();
    if (!adapter) return;
    // The minimum starts at the largest unsigned value and the maximum at zero, so any particle
    // lowers the first and raises the second.
    const uint32_t emptyBounds[2] = {0xFFFFFFFFu, 0u};
    depthBounds_ = GpuResource::CreateStructuredBuffer(adapter, 2, 4, emptyBounds);
    // The counts must start at zero; each sort leaves them so.
    const std::vector<uint32_t> zeros(size_t(kBlocks) * kBins, 0u);
    // One count per bin per block, kBlocks * kBins entries, uploaded as zeros.
    blockCounts_ = GpuResource::CreateStructuredBuffer(adapter, kBlocks * kBins, 4, zeros.data());
    blockOffsets_ = GpuResource::CreateStructuredBuffer(adapter, kBlocks * kBins, 4, nullptr);
    binCounts_ = GpuResource::CreateStructuredBuffer(adapter, kBins, 4, nullptr);
    // One entry more than there are bins.
    binStart_ = GpuResource::CreateStructuredBuffer(adapter, kBins + 1, 4, nullptr);
    // slots_ and keys_ take 8 bytes per particle; sorted_ takes whole particle records.
    slots_ = GpuResource::CreateStructuredBuffer(adapter, kParticleCount, 8, nullptr);
    keys_ = GpuResource::CreateStructuredBuffer(adapter, kParticleCount, 8, nullptr);
    sorted_ = GpuResource::CreateStructuredBuffer(adapter, kParticleCount, kParticleBytes, nullptr);
}

ParticleDepthSorter::~ParticleDepthSorter() = default;

bool ParticleDepthSorter::Sort(DrawContext& draw, GpuResource& particles, const Vector3& axis) {
    // If any program failed to build, the call returns false before anything is dispatched or
    // bound.
    for (BuiltInProgram* p : {&bounds_, &count_, &scanBlocks_, &scanBins_, &scatter_, &order_})
        if (!p->Get()) return false;
    if (!sorted_) return false;
    // A non-finite axis falls back to +Z; the axis is padded to four floats for the constant
    // buffer.
    const Vector3 a = FiniteOr(axis, Vector3{0.0f, 0.0f, 1.0f});
    const float axis4[4] = {a.x, a.y, a.z, 0.0f};
    // Only the bounds, count and scatter passes take the axis, and a program without constant
    // buffer 0 is skipped.
    for (BuiltInProgram* p : {&bounds_, &count_, &scatter_}) {
        ConstantBuffer* cb = p->Get()->GetConstantBuffer(0);
        if (!cb) continue;
        cb->Begin();
        cb->Set("gSortAxis", axis4, sizeof(axis4));
        cb->End();
    }
    ScopedDebugGroup group(draw, "DepthSort");
    constexpr uint32_t groups = kParticleCount / 1024;
    Run(draw, *bounds_.Get(), {{0, &particles}}, {{0, depthBounds_.get()}}, groups);
    // Reads the bounds the previous dispatch wrote and fills the per-block counts and per-particle
    // slots.
    Run(draw, *count_.Get(), {{0, &particles}, {1, depthBounds_.get()}}, {{1, blockCounts_.get()}, {2, slots_.get()}},
        groups);
    // Has no read bindings; it runs one group per 1024 bins and turns the block counts into block
    // offsets and bin totals.
    Run(draw, *scanBlocks_.Get(), {}, {{1, blockCounts_.get()}, {3, blockOffsets_.get()}, {4, binCounts_.get()}},
        kBins / 1024);
    // A single group; depthBounds_ is bound here for writing.
    Run(draw, *scanBins_.Get(), {}, {{0, depthBounds_.get()}, {4, binCounts_.get()}, {5, binStart_.get()}}, 1);
    // Writes one key per particle, placed by its bin start, block offset and slot.
    Run(draw, *scatter_.Get(), {{0, &particles}, {2, slots_.get()}, {3, binStart_.get()}, {4, blockOffsets_.get()}},
        {{6, keys_.get()}}, groups);
    // Reads every earlier result and writes whole records into sorted_.
    Run(draw, *order_.Get(),
        {{0, &particles}, {2, slots_.get()}, {3, binStart_.get()}, {4, blockOffsets_.get()}, {5, keys_.get()},
         {6, binCounts_.get()}},
        {{7, sorted_.get()}}, groups);
    // Copying back makes the sort in place for the caller.
    particles.CopyFrom(*sorted_);
    return true;
}
