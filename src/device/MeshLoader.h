#pragma once
// Mesh files as device buffers: each mesh of the file becomes a part with its vertex (and index)
// buffer in the Adapter's 44-byte standard layout and its node's world matrix.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/MeshBuffers.h"
#include "device/ResourceDesc.h"

class GpuResource;

// The buffers of one part; owns its GPU resources.
class LoadedMeshBuffers {
public:
    // layout: the 44-byte standard layout of the Adapter that created the buffers.
    LoadedMeshBuffers(std::unique_ptr<GpuResource> vertices, std::unique_ptr<GpuResource> indices, uint32_t indexBits,
                      const VertexInput* layout);
    ~LoadedMeshBuffers();
    LoadedMeshBuffers(const LoadedMeshBuffers&) = delete;
    LoadedMeshBuffers& operator=(const LoadedMeshBuffers&) = delete;

    MeshBuffers& Buffers() { return buffers_; }
    const MeshBuffers& Buffers() const { return buffers_; }

private:
    std::unique_ptr<GpuResource> vertices_;
    std::unique_ptr<GpuResource> indices_;
    MeshBuffers buffers_;
};

struct MeshPart {
    std::shared_ptr<LoadedMeshBuffers> mesh;  // shared by every copy of a cached part list
    float matrix[16];                         // world matrix, row-vector convention
    void* reserved = nullptr;
};

struct MeshLoadOptions {
    bool indexed = true;
    uint32_t vertexFlags = ResourceDesc::kShaderResource | ResourceDesc::kVertexBuffer | ResourceDesc::kUsageImmutable;
    uint32_t indexFlags = ResourceDesc::kShaderResource | ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable;
    float parentMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// The parts of the mesh file at path (passed to the importer unchanged), empty when it cannot be
// imported (the reason is logged). With cache set, the first successful load of a path is kept
// (by the name hash of path) and later calls return a copy of that list sharing its buffers.
std::vector<MeshPart> LoadMeshFile(const std::string& path, const MeshLoadOptions& options, bool cache);

// Drops the cached parts loaded from file (however its path was given), so that the next load
// imports it again; holders of the old parts keep them. Returns how many entries went.
int ForgetCachedMeshes(const std::string& file);

size_t CachedMeshCount();
// Drops the cache's references; called at shutdown while the device still exists.
void ReleaseMeshCache();
