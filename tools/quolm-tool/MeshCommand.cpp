// quolm-tool mesh: imports a mesh file the way the player does and lists its parts.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "ToolCommand.h"
#include "device/assets/MeshImport.h"

namespace {

int Mesh(const std::vector<std::string>& args) {
    // --unindexed is only recognised as the first of exactly two arguments; "FILE --unindexed"
    // gets the usage line.
    const bool unindexed = args.size() == 2 && args[0] == "--unindexed";
    if (args.size() != 1 && !unindexed) {
        std::fprintf(stderr, "usage: quolm-tool mesh [--unindexed] FILE\n");
        return 2;
    }
    const std::string& path = args.back();
    std::vector<ImportedMeshPart> parts;
    std::string error;
    // The second argument asks for an index buffer unless --unindexed was given; the identity
    // matrix leaves part transforms as imported.
    if (!ImportMeshFileInChild(path, !unindexed, kIdentityMatrix, parts, error)) {
        std::fprintf(stderr, "mesh: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const ImportedMeshPart& part : parts) {
        nlohmann::ordered_json entry;
        entry["vertices"] = part.vertices.size();
        entry["indices"] = part.indices.size();
        // The index width is listed with the counts, so 16- and 32-bit parts can be told apart.
        entry["indexBits"] = part.indexBits;
        // Each part's 16-float matrix is printed as stored.
        entry["matrix"] = std::vector<float>(part.matrix, part.matrix + 16);
        json.push_back(entry);
    }
    std::cout << json.dump() << "\n";
    return 0;
}

// Registered with the --unindexed help line.
ToolCommandRegistrar mesh({"mesh", "[--unindexed] FILE", "import a mesh file as the player would; list its parts",
                           "  --unindexed     import without an index buffer\n", Mesh});

}  // namespace
