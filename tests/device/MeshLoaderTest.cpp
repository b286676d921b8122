/*
 * Runs LoadMeshFile on a live device to check the GPU buffers it builds from imported parts. It
 * covers vertex layout and stride, index width, topology flags, the mesh cache, and skipping a
 * file that crashes the importer. The MeshLoading fixture adds three helpers: read-back of vertex
 * stream 0, writing OBJ text into a scratch folder, and DrawPart, which draws a part with a test
 * shader into an 8x8 target. LoadMeshFile's last argument selects caching: with true, repeated
 * loads share one cached mesh; with false, each load builds its own.
 */
#include <fstream>

#include "AssetTestFiles.h"
#include "DeviceFixture.h"
#include "device/MeshLoader.h"
#include "device/assets/MeshVertex.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"
#include "device/VertexLayout.h"

namespace {

// A unit quad in the XY plane without normals; a triangle with texture coordinates.
const char* kQuadObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n";
const char* kUvQuadObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";

class MeshLoading : public DeviceTest {
protected:
    std::vector<MeshVertex> Vertices(const MeshBuffers& mesh) {
        return ReadBackBuffer<MeshVertex>(*mesh.vertexBuffers[0]);
    }

    // Draws the first part with the attribute shader into an 8x8 RGBA8 target.
    std::vector<uint8_t> DrawPart(MeshPart& part, float show) {
        ShaderProgram program;
        ShaderEntryPoints entries;
        entries.vertex = "mainVS";
        entries.pixel = "mainPS";
        EXPECT_TRUE(BuildProgramFromSource(std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/hlsl/meshattributes.hlsl",
                                           entries, program, false, true));
        ConstantBuffer* params = program.GetConstantBuffer(0);
        EXPECT_NE(params, nullptr);
        // Without constant buffer 0 the output can't be chosen. Returning empty makes the caller's
        // size ASSERT fail instead of drawing.
        if (!params) return {};
        params->Begin();
        // The tests below pass gShow 0 to show normals and 1 to show texture coordinates.
        params->Set("gShow", show);
        params->End();
        auto target = Texture(0x10204, 8, 8);
        TargetSet set = Targets(target.get());
        set.clearFlags = 1;
        draw().BindTargets(set);
        DrawItem item;
        item.program = &program;
        // The item points into the part's mesh, so part must stay alive until Draw returns.
        item.mesh = &part.mesh->Buffers();
        draw().Draw(item);
        // The targets are unbound before the target texture is read back.
        draw().UnbindTargets();
        return ReadBack(*target);
    }

    std::string WriteObj(const ScratchFolder& folder, const char* name, const char* text) {
        const std::string path = folder.File(name);
        std::ofstream(path) << text;
        return path;
    }
};

}  // namespace

TEST_F(MeshLoading, AFileThatCrashesTheImporterGivesNoPartsAndLoadingGoesOn) {
    ScratchFolder folder;
    const std::string bad = WriteObj(folder, "skin.x", kCrashingDirectXMesh);
    const size_t cached = CachedMeshCount();
    // A crashing file yields an empty list and adds no cache entry; the next, valid file still
    // loads.
    EXPECT_TRUE(LoadMeshFile(bad, MeshLoadOptions{}, true).empty());
    EXPECT_EQ(CachedMeshCount(), cached);
    EXPECT_EQ(LoadMeshFile(WriteObj(folder, "after.obj", kQuadObj), MeshLoadOptions{}, true).size(), 1u);
}

TEST_F(MeshLoading, IndexedPartsUseTheStandardLayoutAndSixteenBitIndices) {
    ScratchFolder folder;
    std::vector<MeshPart> parts = LoadMeshFile(WriteObj(folder, "quad.obj", kQuadObj), MeshLoadOptions{}, false);
    ASSERT_EQ(parts.size(), 1u);
    const MeshBuffers& mesh = parts[0].mesh->Buffers();
    // 3 << 8 is the triangle-list code that DrawContext::GlTopology maps to GL_TRIANGLES in the
    // MeshFlags test, combined here with 16-bit indices for the four vertices.
    EXPECT_EQ(mesh.flags, (3u << 8) | MeshBuffers::kIndex16);
    EXPECT_EQ(mesh.indexCount, 6u);
    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.startIndex, 0u);
    EXPECT_EQ(mesh.baseVertex, 0);
    EXPECT_EQ(mesh.layout, adapter().StandardLayout(1));
    // Each vertex takes 44 bytes, so one vertex-buffer element is a whole MeshVertex: 44 * 8 = 352
    // bits.
    EXPECT_EQ(mesh.layout->strides[0], 44u);
    ASSERT_NE(mesh.indexBuffer, nullptr);
    EXPECT_EQ(mesh.indexBuffer->ElementBits(), 16u);
    EXPECT_EQ(mesh.vertexBuffers[0]->ElementBits(), 352u);
    EXPECT_EQ(mesh.vertexBuffers[0]->Desc().flags, 0x105u);
    EXPECT_EQ(parts[0].reserved, nullptr);
    for (const MeshVertex& v : Vertices(mesh)) EXPECT_EQ(v.normal[2], -1.0f);  // flat normals on the GPU
}

TEST_F(MeshLoading, UnindexedPartsHaveNoIndexBuffer) {
    ScratchFolder folder;
    MeshLoadOptions options;
    // options.vertexFlags replaces the vertex buffer's flags, which is why its Desc().flags differ
    // from the indexed test's value.
    options.indexed = false;
    options.vertexFlags = ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDefault;
    std::vector<MeshPart> parts = LoadMeshFile(WriteObj(folder, "quad.obj", kQuadObj), options, false);
    ASSERT_EQ(parts.size(), 1u);
    const MeshBuffers& mesh = parts[0].mesh->Buffers();
    EXPECT_EQ(mesh.indexBuffer, nullptr);
    // Only the topology: there is no index-size flag without an index buffer.
    EXPECT_EQ(mesh.flags, 3u << 8);
    EXPECT_EQ(mesh.indexCount, 0u);
    // Two triangles times three corners.
    EXPECT_EQ(mesh.vertexCount, 6u);
    EXPECT_EQ(mesh.vertexBuffers[0]->Desc().flags, 0x204u);
    // No normals in the file: each triangle's own, out of its front (+Z in the file, -Z here).
    for (const MeshVertex& v : Vertices(mesh)) EXPECT_NEAR(v.normal[2], -1.0f, 1e-6f);
}

TEST_F(MeshLoading, CacheReturnsCopiesSharingTheBuffers) {
    ScratchFolder folder;
    const std::string path = WriteObj(folder, "quad.obj", kQuadObj);
    const size_t before = CachedMeshCount();
    // Two cached loads of one path return separate vectors whose parts share one mesh object, and
    // the cache grows by one entry.
    std::vector<MeshPart> first = LoadMeshFile(path, MeshLoadOptions{}, true);
    std::vector<MeshPart> second = LoadMeshFile(path, MeshLoadOptions{}, true);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(&first, &second);
    EXPECT_EQ(first[0].mesh.get(), second[0].mesh.get());
    EXPECT_EQ(CachedMeshCount(), before + 1);
    second.clear();  // the caller's copy is its own
    // The cache entry survives the caller clearing its own copy.
    EXPECT_EQ(LoadMeshFile(path, MeshLoadOptions{}, true).size(), 1u);

    std::vector<MeshPart> uncached = LoadMeshFile(path, MeshLoadOptions{}, false);
    ASSERT_EQ(uncached.size(), 1u);
    // An uncached load builds its own mesh even when a cached one exists.
    EXPECT_NE(uncached[0].mesh.get(), first[0].mesh.get());

    EXPECT_TRUE(LoadMeshFile(folder.File("missing.obj"), MeshLoadOptions{}, true).empty());
    EXPECT_EQ(CachedMeshCount(), before + 1);  // failures are not kept
}

TEST_F(MeshLoading, DrawnQuadShowsItsNormalsAndTextureCoordinates) {
    ScratchFolder folder;
    std::vector<MeshPart> flat = LoadMeshFile(WriteObj(folder, "quad.obj", kQuadObj), MeshLoadOptions{}, false);
    ASSERT_EQ(flat.size(), 1u);
    // gShow 0: normals.
    std::vector<uint8_t> normals = DrawPart(flat[0], 0);
    ASSERT_EQ(normals.size(), 8u * 8 * 4);
    // The whole target is covered; normal (0, 0, -1) shows as (0.5, 0.5, 0).
    for (auto [x, y] : {std::pair{0u, 0u}, {7u, 7u}, {3u, 4u}}) {
        const auto p = Pixel(normals, 8, x, y);
        // 0.5 in eight bits is 127.5, so 128 is checked within 1.
        EXPECT_NEAR(p[0], 128, 1);
        EXPECT_NEAR(p[1], 128, 1);
        EXPECT_EQ(p[2], 0);
        EXPECT_EQ(p[3], 255);
    }

    std::vector<MeshPart> textured = LoadMeshFile(WriteObj(folder, "uv.obj", kUvQuadObj), MeshLoadOptions{}, false);
    ASSERT_EQ(textured.size(), 1u);
    std::vector<uint8_t> uv = DrawPart(textured[0], 1);
    // Row 0 is the top of the target (y = 1 in the mesh); V was flipped on import, so it is near 0
    // at the top and near 1 at the bottom; U grows to the right.
    const auto topLeft = Pixel(uv, 8, 0, 0), bottomRight = Pixel(uv, 8, 7, 7);
    // Pixel centres lie inside the quad's edges, so the corners read near 0 and 255 rather than
    // exactly those values.
    EXPECT_LT(topLeft[0], 30);
    EXPECT_LT(topLeft[1], 30);
    EXPECT_GT(bottomRight[0], 225);
    EXPECT_GT(bottomRight[1], 225);
}
