#include "device/TextureLoader.h"

#include <map>

#include "base/Diagnostics.h"
#include "device/Adapter.h"
#include "device/GpuResource.h"
#include "base/NameHash.h"
#include "base/ResourceFailures.h"
#include "device/assets/TextureFile.h"

namespace {

// Raw pointers on purpose: textures still cached at exit are left to the operating system rather
// than destroyed after the GL context has gone.
std::map<uint32_t, GpuResource*>& Cache() {
    static std::map<uint32_t, GpuResource*> cache;
    return cache;
}

}  // namespace

GpuResource* LoadTexture(const std::string& path, bool literal) {
    const uint32_t hash = NameHash(path);
    auto found = Cache().find(hash);
    if (found != Cache().end()) return found->second;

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
    auto* texture = new GpuResource(adapter, desc, image.pixels.data());
    Cache().emplace(hash, texture);
    return texture;
}

size_t CachedTextureCount() { return Cache().size(); }

void ReleaseTextureCache() {
    for (auto& [hash, texture] : Cache()) delete texture;
    Cache().clear();
}
