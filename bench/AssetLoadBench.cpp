// Texture and mesh loading: a 2048x2048 PNG decoded alone, loaded with its full mip chain, and
// loaded into a device texture; a 100,000-triangle mesh imported indexed and unindexed, and loaded
// into device buffers.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "device/DisplaySettings.h"
#include "device/assets/AssetFile.h"
#include "device/assets/MeshImport.h"
#include "device/MeshLoader.h"
#include "device/Screen.h"
#include "device/assets/TextureFile.h"
#include "device/TextureLoader.h"
#include "platform/GraphicsContext.h"
#include "platform/ImageDecoders.h"

namespace {

// Files go in a temp folder named after the process id, so simultaneous runs do not share files.
// create_directories succeeds when the folder already exists, and main removes the folder at exit.
std::string ScratchPath(const std::string& name) {
    const auto folder = std::filesystem::temp_directory_path() / ("quolm-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// libpng's write callback. png_get_io_ptr returns the vector given to png_set_write_fn, and each
// chunk of encoded output is appended to it.
void AppendBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// A photo-like RGB image: smooth gradients with a little noise, so it compresses like real content.
const std::string& PngFile() {
    // The image is generated, encoded and written to disk once, on the first call.
    static const std::string path = [] {
        constexpr uint32_t size = 2048;
        std::vector<uint8_t> pixels(size * size * 3);
        // A fixed seed makes every run encode the same image, so file size and decode time are
        // comparable between runs.
        std::mt19937 random(5);
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                uint8_t* p = &pixels[(y * size + x) * 3];
                p[0] = static_cast<uint8_t>(x / 8 + random() % 8);
                p[1] = static_cast<uint8_t>(y / 8 + random() % 8);
                p[2] = static_cast<uint8_t>((x + y) / 16 + random() % 8);
            }
        std::vector<uint8_t> encoded;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // Output goes to the in-memory vector through AppendBytes. No flush callback is given.
        png_set_write_fn(png, &encoded, AppendBytes, nullptr);
        png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows are written top to bottom, each size·3 bytes of packed RGB.
        for (uint32_t y = 0; y < size; ++y) png_write_row(png, &pixels[y * size * 3]);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        const std::string file = ScratchPath("big.png");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the path is returned.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(encoded.data()), encoded.size());
        return file;
    }();
    return path;
}

// A 250 x 200 grid of quads, 100,000 triangles, as binary PLY.
const std::string& MeshFile() {
    static const std::string path = [] {
        constexpr int columns = 250, rows = 200;
        const std::string file = ScratchPath("grid.ply");
        std::ofstream out(file, std::ios::binary);
        // The header counts must match the data that follows: (250+1)·(200+1) = 50,451 vertices
        // and 250·200·2 = 100,000 faces.
        out << "ply\nformat binary_little_endian 1.0\nelement vertex " << (columns + 1) * (rows + 1)
            << "\nproperty float x\nproperty float y\nproperty float z\nelement face " << columns * rows * 2
            << "\nproperty list uchar int vertex_indices\nend_header\n";
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x <= columns; ++x) {
                // The height varies with (x·y) mod 7, so the grid is not flat.
                const float v[3] = {static_cast<float>(x), static_cast<float>((x * y) % 7) * 0.1f, static_cast<float>(y)};
                out.write(reinterpret_cast<const char*>(v), sizeof v);
            }
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                // a is the cell's top-left vertex, b the one to its right, c the one below a, and
                // d the diagonal. At x = 0, y = 0 these are 0, 1, 251 and 252.
                const int a = y * (columns + 1) + x, b = a + 1, c = a + columns + 1, d = c + 1;
                const int32_t triangles[2][3] = {{a, c, b}, {b, c, d}};
                for (const auto& triangle : triangles) {
                    // Each face is a one-byte count of 3 followed by three int32 indices, matching
                    // "property list uchar int vertex_indices".
                    const uint8_t count = 3;
                    out.write(reinterpret_cast<const char*>(&count), 1);
                    out.write(reinterpret_cast<const char*>(triangle), sizeof triangle);
                }
            }
        // The stream closes when the lambda returns, so the file is flushed before any import
        // reads it.
        return file;
    }();
    return path;
}

void BM_DecodePng2048(benchmark::State& state) {
    // The file is read once, outside the loop, so only the decode is timed.
    std::vector<uint8_t> bytes;
    std::string error;
    ReadAssetFile(PngFile(), bytes, error);
    for (auto _ : state) {
        DecodedImage image;
        if (!DecodePngImage(bytes.data(), bytes.size(), image, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // The encoded PNG size in millions of bytes, to put the decode time in context.
    state.counters["fileMB"] = bytes.size() / 1.0e6;
}
BENCHMARK(BM_DecodePng2048)->Unit(benchmark::kMillisecond);

void BM_LoadPng2048WithMipChain(benchmark::State& state) {
    for (auto _ : state) {
        TextureImage texture;
        std::string error;
        // Each iteration includes reading the file, decoding it and building the mip chain.
        if (!LoadTextureImage(PngFile(), texture, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(texture.pixels.data());
    }
}
BENCHMARK(BM_LoadPng2048WithMipChain)->Unit(benchmark::kMillisecond);

// A quad as OBJ: the fixed cost of an import.
const std::string& SmallMeshFile() {
    static const std::string path = [] {
        const std::string file = ScratchPath("quad.obj");
        std::ofstream(file) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
        return file;
    }();
    return path;
}

// Import in this process or, as the player does, in a child process under limits.
bool Import(const std::string& path, bool indexed, bool inChild, std::vector<ImportedMeshPart>& parts,
            std::string& error) {
    return inChild ? ImportMeshFileInChild(path, indexed, kIdentityMatrix, parts, error)
                   : ImportMeshFile(path, indexed, kIdentityMatrix, parts, error);
}

void BM_ImportMesh100kTriangles(benchmark::State& state) {
    // range(0) selects indexed import and range(1) selects the child process. ArgsProduct runs all
    // four combinations.
    const bool indexed = state.range(0) != 0;
    const bool inChild = state.range(1) != 0;
    size_t vertices = 0;
    for (auto _ : state) {
        std::vector<ImportedMeshPart> parts;
        std::string error;
        if (!Import(MeshFile(), indexed, inChild, parts, error)) state.SkipWithError(error.c_str());
        // Records the first part's vertex count, which differs between indexed and unindexed
        // import of the same grid.
        vertices = parts.empty() ? 0 : parts[0].vertices.size();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_ImportMesh100kTriangles)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"indexed", "child"})
    ->Unit(benchmark::kMillisecond);

void BM_ImportQuad(benchmark::State& state) {
    const bool inChild = state.range(0) != 0;
    for (auto _ : state) {
        std::vector<ImportedMeshPart> parts;
        std::string error;
        if (!Import(SmallMeshFile(), true, inChild, parts, error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(parts.data());
    }
}
// The quad runs once in process and once in a child. It is timed in microseconds because the fixed
// cost dominates.
BENCHMARK(BM_ImportQuad)->Arg(0)->Arg(1)->ArgName("child")->Unit(benchmark::kMicrosecond);

// The headless device, created once; null when no context can be made.
bool DeviceReady() {
    // Computed once. The context is itself static, so it outlives the lambda and stays alive under
    // the screen for the whole run; a 64 x 64 screen is enough because nothing is drawn.
    static const bool ready = [] {
        std::string error;
        static std::unique_ptr<GraphicsContext> context = CreateHeadlessContext(error);
        if (!context) return false;
        DisplaySettings settings;
        settings.width = 64;
        settings.height = 64;
        SetCurrentScreen(std::make_unique<Screen>(*context, settings));
        return true;
    }();
    return ready;
}

// The player's path: read, decode, mip chain and an immutable device texture, cache emptied each time.
void BM_LoadPng2048ToDevice(benchmark::State& state) {
    if (!DeviceReady()) {
        state.SkipWithError("no headless device");
        return;
    }
    for (auto _ : state) {
        // Emptying the cache before each load forces the full read, decode and upload on every
        // iteration.
        ReleaseTextureCache();
        if (!LoadTexture(PngFile(), true)) state.SkipWithError("texture did not load");
    }
    // Emptying the cache again after the loop keeps the last texture from lasting past this
    // benchmark.
    ReleaseTextureCache();
}
BENCHMARK(BM_LoadPng2048ToDevice)->Unit(benchmark::kMillisecond);

void BM_LoadMesh100kTrianglesToDevice(benchmark::State& state) {
    if (!DeviceReady()) {
        state.SkipWithError("no headless device");
        return;
    }
    for (auto _ : state) {
        ReleaseMeshCache();
        // An empty result means the load failed.
        if (LoadMeshFile(MeshFile(), MeshLoadOptions{}, true).empty()) state.SkipWithError("mesh did not load");
    }
    ReleaseMeshCache();
}
BENCHMARK(BM_LoadMesh100kTrianglesToDevice)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a missing folder cannot stop
    // the shutdown.
    std::filesystem::remove_all(std::filesystem::path(PngFile()).parent_path(), ignored);
    if (DeviceReady()) DestroyCurrentScreen();
    return 0;
}
