/*
 * Loads each LightWave object file once and keeps it for the life of the process in a
 * function-local static map keyed by the name hash of its path. A read failure is logged with the
 * path and the detail, then passed to FatalError.
 */
#include "device/assets/LightWaveCache.h"

#include <map>
#include <memory>

#include "base/Diagnostics.h"
#include "device/assets/LightWaveReader.h"
#include "base/NameHash.h"

namespace {

std::map<uint32_t, std::unique_ptr<LightWaveObject>>& Cache() {
    static std::map<uint32_t, std::unique_ptr<LightWaveObject>> cache;
    return cache;
}

}  // namespace

const LightWaveObject& LoadLightWaveObject(const std::string& path) {
    const uint32_t hash = NameHash(path);
    auto found = Cache().find(hash);
    if (found != Cache().end()) return *found->second;

    auto object = std::make_unique<LightWaveObject>();
    LightWaveReadError error;
    if (!ReadLightWaveObject(path, *object, error)) {
        LogLine("LightWave object %.512s: %.1024s", path.c_str(), error.detail.c_str());
        FatalError(error.message.c_str());
    }
    // Map nodes do not move when others are inserted, so references handed out earlier stay valid.
    return *Cache().emplace(hash, std::move(object)).first->second;
}

size_t CachedLightWaveObjectCount() { return Cache().size(); }
