// quolm-assets OUTDIR: writes the sample production's generated textures, meshes, environment cube
// and depth recording under OUTDIR/data/. The output is the same bytes on every run.
#include <cstdio>
#include <string>
#include <vector>

#include "AssetGenerator.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quolm-assets OUTDIR\n");
        return 2;
    }
    std::string error;
    std::vector<std::string> written;
    const bool ok = GenerateAssets(argv[1], error, &written);
    for (const std::string& path : written) std::printf("%s\n", path.c_str());
    if (!ok) {
        std::fprintf(stderr, "quolm-assets: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
