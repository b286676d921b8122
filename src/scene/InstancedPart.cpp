/*
 * Pairs one mesh part's buffers with a dynamic per-instance stream of matrices. Prepare must run
 * before Write and Draw. It builds the shared vertex layout on its first call and makes a new
 * instance buffer only when the count changes or none exists yet. It then copies the part's
 * buffers with vertex slot 1 pointed at that buffer. Write fills the stream with matrices, and
 * Draw issues one instanced draw of count_ copies from the copied buffers.
 */
#include "scene/InstancedPart.h"

#include <cstring>

#include "deferred/DeferredResources.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/MeshLoader.h"
#include "device/VertexLayout.h"
#include "graph/FrameLists.h"

InstancedPart::InstancedPart() = default;
InstancedPart::~InstancedPart() = default;

bool InstancedPart::Prepare(Adapter& adapter, LoadedMeshBuffers& part, uint32_t count) {
    if (!layout_) {
        using namespace VertexElement;
        layout_ = VertexLayout::Create({kPosition, kNormal, kTangent, TexCoord(0), World(0) | Slot(1) | kPerInstance,
                                        World(1) | Slot(1) | kPerInstance, World(2) | Slot(1) | kPerInstance,
                                        World(3) | Slot(1) | kPerInstance},
                                       true);
        if (!layout_) return false;
    }
    // The same part and count with a buffer already made means the copied buffers still point at
    // the right resources, so nothing is redone.
    if (&part == part_ && count == count_ && instances_) return true;
    if (count != count_ || !instances_) {
        ResourceDesc desc = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDynamic, 0, count);
        // Each element is one whole matrix: 16 values of 32 bits.
        desc.elementBits = 16 * 32;
        instances_ = std::make_unique<GpuResource>(&adapter, desc);
    }
    part_ = &part;
    count_ = count;
    buffers_ = part.Buffers();
    buffers_.vertexBuffers[1] = instances_.get();
    buffers_.layout = layout_.get();
    return true;
}

void InstancedPart::Write(const std::vector<Matrix4>& matrices) {
    if (!instances_) return;
    MappedSubresource mapped = instances_->Map(MapMode::WriteDiscard);
    if (!mapped.data) return;
    // Extra matrices beyond the prepared count are ignored. Missing ones leave slots that the next
    // line zeroes.
    const size_t n = std::min<size_t>(matrices.size(), count_);
    std::memcpy(mapped.data, matrices.data(), n * sizeof(Matrix4));
    // Slots past the given matrices are cleared. For example, count 5 with 3 matrices zeroes the
    // last 2, so a discarded map never draws leftover contents there.
    if (n < count_) std::memset(static_cast<uint8_t*>(mapped.data) + n * sizeof(Matrix4), 0, (count_ - n) * sizeof(Matrix4));
    instances_->Unmap();
}

void InstancedPart::Draw(RenderContext& ctx, bool castShadows) {
    // Nothing draws before a successful Prepare, or with a count of zero.
    if (!instances_ || !count_) return;
    DrawMeshIntoGBuffer(ctx, buffers_, count_);
    if (castShadows) ctx.lists.RecordInstancedShadowCaster(buffers_, ctx.worldTransform, count_);
}
