#pragma once
// One mesh part drawn many times in one instanced draw: the part's buffers with a per-instance
// stream of row-vector matrices (WORLD0-WORLD3 in vertex slot 1), applied before the world
// transform.
#include <cstdint>
#include <memory>
#include <vector>

#include "device/MeshBuffers.h"
#include "base/Matrix4.h"
#include "graph/RenderContext.h"

class Adapter;
class GpuResource;
class LoadedMeshBuffers;
class VertexLayout;

class InstancedPart {
public:
    InstancedPart();
    ~InstancedPart();

    // Points the draw at part with room for count copies; the instance buffer is made anew only
    // when the part or the count changed. False when the buffers cannot be made.
    bool Prepare(Adapter& adapter, LoadedMeshBuffers& part, uint32_t count);
    // Writes the copies' matrices (count of Prepare) into the instance stream.
    void Write(const std::vector<Matrix4>& matrices);
    // Draws every copy with the instanced variant of the context's current program (the G-buffer
    // pass's instanced program when there is none); records an instanced shadow caster when
    // castShadows is set.
    void Draw(RenderContext& ctx, bool castShadows);

    uint32_t Count() const { return count_; }
    MeshBuffers& Buffers() { return buffers_; }

private:
    MeshBuffers buffers_;
    LoadedMeshBuffers* part_ = nullptr;
    uint32_t count_ = 0;
    std::unique_ptr<GpuResource> instances_;
    std::unique_ptr<VertexLayout> layout_;
};
