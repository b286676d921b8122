// libFuzzer target: any bytes, as a mesh file of a format chosen by the first byte, imported the way
// the player imports: the importer may crash, loop or run out of memory in its child process, but
// this process always gets either a reason or parts whose indices point inside their vertices.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/assets/MeshImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".obj", ".ply", ".off", ".x", ".stl", ".3ds", ".dae", ".md2"};
    const std::string path = "/tmp/quolm-mesh-fuzz-" + std::to_string(getpid()) + kExtensions[data[0] % 8];
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    std::vector<ImportedMeshPart> parts;
    std::string error;
    const bool indexed = (data[0] & 8) != 0;
    const bool ok = ImportMeshFileInChild(path, indexed, kIdentityMatrix, parts, error,
                                          ChildLimits{10, uint64_t(1) << 30});
    std::remove(path.c_str());
    if (!ok) {
        if (error.empty() || !parts.empty()) std::abort();
        return 0;
    }
    for (const ImportedMeshPart& part : parts) {
        if (part.vertices.empty()) std::abort();
        if (indexed) {
            if (part.indices.empty() || part.indices.size() % 3 != 0) std::abort();
            if (part.indexBits != 16 && part.indexBits != 32) std::abort();
            for (uint32_t index : part.indices)
                if (index >= part.vertices.size()) std::abort();
        } else if (part.indexBits != 0 || !part.indices.empty() || part.vertices.size() % 3 != 0) {
            std::abort();
        }
    }
    return 0;
}
