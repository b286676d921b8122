/*
 * Loads mesh files through ImportMeshFileInChild and turns each imported part into a vertex buffer
 * and optional index buffer owned by a LoadedMeshBuffers. Parts hold these through shared_ptr, so
 * copies of a cached list share one set of GPU resources. The cache is keyed by the NameHash of
 * the path; a second map keeps the path so that ForgetCachedMeshes can match a file on disk.
 * ReleaseMeshCache empties both maps.
 */
#include "device/MeshLoader.h"

#include <filesystem>

#include <cstring>
#include <map>

#include "base/Diagnostics.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "device/assets/MeshImport.h"
#include "base/NameHash.h"
#include "device/VertexLayout.h"

namespace {

// The Adapter's 44-byte layout: position, normal, tangent, texture coordinate 0.
constexpr int kMeshFileLayout = 1;

// Never destroyed implicitly: at exit the GL context may already be gone.
std::map<uint32_t, std::vector<MeshPart>>& Cache() {
    static auto* cache = new std::map<uint32_t, std::vector<MeshPart>>;
    return *cache;
}

// The path each cached entry was loaded from, for forgetting a file that changed.
std::map<uint32_t, std::string>& CachedPaths() {
    static auto* paths = new std::map<uint32_t, std::string>;
    return *paths;
}

// The vertex buffer has one element per vertex of sizeof(MeshVertex) bytes and format 0; an index
// buffer is made only when the part reports nonzero indexBits.
std::shared_ptr<LoadedMeshBuffers> CreateBuffers(Adapter* adapter, const ImportedMeshPart& part,
                                                 const MeshLoadOptions& options) {
    ResourceDesc vertexDesc{};
    vertexDesc.flags = options.vertexFlags;
    vertexDesc.format = 0;
    vertexDesc.elementBits = sizeof(MeshVertex) * 8;
    vertexDesc.width = static_cast<uint32_t>(part.vertices.size());
    vertexDesc.arraySize = 1;
    auto vertices = std::make_unique<GpuResource>(adapter, vertexDesc, part.vertices.data());

    std::unique_ptr<GpuResource> indices;
    if (part.indexBits != 0) {
        ResourceDesc indexDesc{};
        indexDesc.flags = options.indexFlags;
        indexDesc.format = 0;
        indexDesc.elementBits = part.indexBits;
        indexDesc.width = static_cast<uint32_t>(part.indices.size());
        indexDesc.arraySize = 1;
        if (part.indexBits == 16) {
            // For 16-bit indices each value is narrowed to uint16_t so the data handed over
            // matches the buffer's 16-bit elements.
            std::vector<uint16_t> narrow(part.indices.begin(), part.indices.end());
            indices = std::make_unique<GpuResource>(adapter, indexDesc, narrow.data());
        } else {
            indices = std::make_unique<GpuResource>(adapter, indexDesc, part.indices.data());
        }
    }
    return std::make_shared<LoadedMeshBuffers>(
        std::move(vertices), std::move(indices), part.indexBits,
        adapter->StandardLayout(kMeshFileLayout));
}

}  // namespace

LoadedMeshBuffers::LoadedMeshBuffers(std::unique_ptr<GpuResource> vertices, std::unique_ptr<GpuResource> indices,
                                     uint32_t indexBits, const VertexInput* layout)
    : vertices_(std::move(vertices)), indices_(std::move(indices)) {
    buffers_.vertexBuffers[0] = vertices_.get();
    buffers_.indexBuffer = indices_.get();
    buffers_.layout = layout;
    // Always a triangle list; with 16-bit indices flags become 3 << 8 | 1 << 16 = 0x10300. Any
    // indexBits other than 16 selects 32-bit indices.
    buffers_.flags = MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift;
    if (indices_) buffers_.flags |= indexBits == 16 ? MeshBuffers::kIndex16 : MeshBuffers::kIndex32;
    // Counts are element counts, taken from the buffers' widths; indexCount stays 0 without an
    // index buffer.
    buffers_.indexCount = indices_ ? indices_->Width() : 0;
    buffers_.vertexCount = vertices_->Width();
}

LoadedMeshBuffers::~LoadedMeshBuffers() = default;

std::vector<MeshPart> LoadMeshFile(const std::string& path, const MeshLoadOptions& options, bool cache) {
    const uint32_t hash = NameHash(path);
    // The key is the path hash alone, so the options of a later call do not change what a hit
    // returns.
    if (cache) {
        auto found = Cache().find(hash);
        if (found != Cache().end()) return found->second;
    }
    Adapter* adapter = CurrentAdapter();
    if (!adapter) {
        LogLine("Mesh %.512s: no device to create it on", path.c_str());
        return {};
    }
    std::vector<ImportedMeshPart> imported;
    std::string error;
    // On a failed import nothing is cached, so a later call tries the file again.
    if (!ImportMeshFileInChild(path, options.indexed, options.parentMatrix, imported, error)) {
        LogLine("Mesh %.512s: %.1024s", path.c_str(), error.c_str());
        return {};
    }
    std::vector<MeshPart> parts;
    parts.reserve(imported.size());
    for (const ImportedMeshPart& part : imported) {
        MeshPart loaded;
        loaded.mesh = CreateBuffers(adapter, part, options);
        std::memcpy(loaded.matrix, part.matrix, sizeof loaded.matrix);
        parts.push_back(std::move(loaded));
    }
    if (cache) {
        // The cache keeps its own copy of the list; both share the same LoadedMeshBuffers.
        Cache().emplace(hash, parts);
        CachedPaths()[hash] = path;
    }
    return parts;
}

int ForgetCachedMeshes(const std::string& file) {
    int forgotten = 0;
    for (auto it = CachedPaths().begin(); it != CachedPaths().end();) {
        std::error_code ec;
        // equivalent matches the same file reached by different paths; when it fails, for instance
        // for a file no longer on disk, weakly canonical forms are compared. The error_code
        // overloads report errors instead of throwing.
        const bool same = std::filesystem::equivalent(it->second, file, ec) ||
                          std::filesystem::weakly_canonical(it->second, ec) ==
                              std::filesystem::weakly_canonical(file, ec);
        if (!same) {
            ++it;
            continue;
        }
        Cache().erase(it->first);
        // erase returns the next element, which keeps the loop valid while removing.
        it = CachedPaths().erase(it);
        ++forgotten;
    }
    return forgotten;
}

size_t CachedMeshCount() { return Cache().size(); }

void ReleaseMeshCache() {
    // Only the cache's references go; buffers still held by returned parts stay alive until those
    // parts are dropped.
    Cache().clear();
    CachedPaths().clear();
}
