/*
 * Loads texture files into device textures and keeps them in one map keyed by the name hash of the
 * requested path, each with the file it came from. LoadTexture serves hits from the map.
 * ReloadCachedTextures rebuilds every entry backed by a given file in place, so pointers already
 * handed out stay valid. ReleaseTextureCache deletes every cached texture and empties the map.
 */
#include "device/TextureLoader.h"

#include <filesystem>
#include <map>
#include <vector>

#include "base/Diagnostics.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "base/NameHash.h"
#include "base/ResourceFailures.h"
#include "device/assets/TextureFile.h"

namespace {

// Raw pointers on purpose: textures still cached at exit are left to the operating system rather
// than destroyed after the GL context has gone. The file is kept for reloading.
struct CachedTexture {
    GpuResource* texture;
    std::string file;
};

// A function-local static is built on first use, so the map exists whenever any loader function
// runs.
std::map<uint32_t, CachedTexture>& Cache() {
    static std::map<uint32_t, CachedTexture> cache;
    return cache;
}

ResourceDesc TextureDesc(const TextureImage& image) {
    ResourceDesc desc{};
    desc.flags = ResourceDesc::kTexture | ResourceDesc::kUsageImmutable | ResourceDesc::kShaderResource;
    desc.format = image.formatCode;
    desc.width = image.width;
    desc.height = image.height;
    desc.depth = 0;
    desc.arraySize = image.arraySize;
    // Six slices only ever come from a cube-map file: sample them as a cube.
    if (image.arraySize == 6) desc.flags |= ResourceDesc::kCube;
    desc.mipCount = image.mipCount;
    return desc;
}

// Paths count as one file if the filesystem says they are equivalent, which fails when either path
// does not exist. Otherwise their weakly canonical forms are compared as strings, with errors
// ignored.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const auto normal = [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::weakly_canonical(path, ignored).string();
    };
    return normal(a) == normal(b);
}

}  // namespace

GpuResource* LoadTexture(const std::string& path, bool literal) {
    const uint32_t hash = NameHash(path);
    auto found = Cache().find(hash);
    // Hits return at once, without needing a device. Failures are never stored, so a bad path is
    // read and logged again on every call.
    if (found != Cache().end()) return found->second.texture;

    Adapter* adapter = CurrentAdapter();
    if (!adapter) {
        LogLine("Texture %.512s: no device to create it on", path.c_str());
        return nullptr;
    }
    TextureImage image;
    std::string error;
    const std::string file = TextureFilePath(path, literal);
    if (!LoadTextureImage(file, image, error)) {
        ErrorLine("Texture %.512s: %.512s", DisplayPath(file).c_str(), error.c_str());
        NoteResourceFailure();
        return nullptr;
    }
    auto* texture = new GpuResource(adapter, TextureDesc(image), image.pixels.data());
    Cache().emplace(hash, CachedTexture{texture, file});
    return texture;
}

int ReloadCachedTextures(const std::string& file, std::string& error) {
    std::vector<GpuResource*> holders;
    for (auto& [hash, cached] : Cache())
        if (SameFile(cached.file, file)) holders.push_back(cached.texture);
    if (holders.empty()) return 0;
    TextureImage image;
    // The file is read once for all holders. If the read fails, none of them is touched and 0 is
    // returned, just as when no entry uses the file.
    if (!LoadTextureImage(file, image, error)) return 0;
    // Each holder gets a description built from the new image, so its size, format or mip count
    // may change.
    for (GpuResource* texture : holders) texture->Recreate(TextureDesc(image), image.pixels.data());
    return int(holders.size());
}

size_t CachedTextureCount() { return Cache().size(); }

void ReleaseTextureCache() {
    for (auto& [hash, cached] : Cache()) delete cached.texture;
    Cache().clear();
}
