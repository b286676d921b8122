#include "device/ShaderManifest.h"

#include <algorithm>
#include <cstring>


namespace {
std::vector<ShaderManifestEntry>& Entries() {
    static std::vector<ShaderManifestEntry> entries;
    return entries;
}

bool SameEntryPoints(const ShaderEntryPoints& a, const ShaderEntryPoints& b) {
    for (int stage = 0; stage < kShaderStageCount; ++stage) {
        const char* x = a.ForStage(stage);
        const char* y = b.ForStage(stage);
        if ((x == nullptr) != (y == nullptr) || (x && std::strcmp(x, y) != 0)) return false;
    }
    return true;
}
}  // namespace

// Several passes may build the same shared program ("copy"); the manifest lists each once, so the
// offline compiler writes each stage once.
void RegisterShaderProgram(const ShaderManifestEntry& entry) {
    std::vector<ShaderManifestEntry>& entries = Entries();
    const bool known = std::any_of(entries.begin(), entries.end(), [&](const ShaderManifestEntry& e) {
        return e.name == entry.name && SameEntryPoints(e.entries, entry.entries);
    });
    if (!known) entries.push_back(entry);
}

const std::vector<ShaderManifestEntry>& RegisteredShaderPrograms() { return Entries(); }
