#include "device/ShaderManifest.h"

namespace {
std::vector<ShaderManifestEntry>& Entries() {
    static std::vector<ShaderManifestEntry> entries;
    return entries;
}
}  // namespace

void RegisterShaderProgram(const ShaderManifestEntry& entry) { Entries().push_back(entry); }

const std::vector<ShaderManifestEntry>& RegisteredShaderPrograms() { return Entries(); }
