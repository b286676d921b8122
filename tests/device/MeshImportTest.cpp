/*
 * Checks that mesh import turns OBJ, glTF, PLY and OFF files into parts with the right vertices,
 * indices, index width and matrix. It also checks that a broken file gives no parts and a reason,
 * and that the breakable-mesh loader sizes its grid correctly. Each test writes its files into a
 * ScratchFolder and reads them with ImportMeshFile, either in process or through
 * ImportMeshFileInChild; the two paths must give byte-identical parts. Import converts to a
 * left-handed frame that mirrors Z, so +Z normals and translations from the files come back
 * negated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "AssetTestFiles.h"
#include "device/assets/BreakableMeshLoader.h"
#include "device/assets/MeshImport.h"

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before any import opens it.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A unit quad in the XY plane facing +Z, without normals or texture coordinates.
const char* kQuadObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "f 1 2 3\nf 1 3 4\n";

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
// void. On failure it still returns whatever parts holds, and each caller's size ASSERT then stops
// the test.
std::vector<ImportedMeshPart> Import(const std::string& path, bool indexed) {
    std::vector<ImportedMeshPart> parts;
    std::string error;
    EXPECT_TRUE(ImportMeshFile(path, indexed, kIdentityMatrix, parts, error)) << error;
    return parts;
}

// Matches within 1e-5 on every axis and returns the first hit, so tests don't depend on the order
// the importer emits vertices in. The pointer stays valid only as long as part.
const MeshVertex* FindVertex(const ImportedMeshPart& part, float x, float y, float z) {
    for (const MeshVertex& v : part.vertices)
        if (std::fabs(v.position[0] - x) < 1e-5f && std::fabs(v.position[1] - y) < 1e-5f &&
            std::fabs(v.position[2] - z) < 1e-5f)
            return &v;
    return nullptr;
}

// Standard base64 with '=' padding, used to embed the glTF buffer as a data URI. Every three bytes
// become four characters. For the 44-byte buffer below, the last group starts at i = 42, lacks one
// byte and ends in a single '=', giving 60 characters.
std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = bytes[i] << 16;
        if (i + 1 < bytes.size()) chunk |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) chunk |= bytes[i + 2];
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[chunk & 63] : '=';
    }
    return out;
}

}  // namespace

TEST(MeshImport, IndexedMeshWithoutNormalsGetsFlatFaceNormals) {
    ScratchFolder folder;
    WriteText(folder.File("quad.obj"), kQuadObj);
    const auto parts = Import(folder.File("quad.obj"), true);
    ASSERT_EQ(parts.size(), 1u);
    const ImportedMeshPart& part = parts[0];
    EXPECT_EQ(part.vertices.size(), 4u);  // shared corners
    EXPECT_EQ(part.indices.size(), 6u);
    // Four vertices fit 16-bit indices; the 70002-vertex test below shows the switch to 32.
    EXPECT_EQ(part.indexBits, 16u);
    for (const MeshVertex& v : part.vertices) {
        // Left-handed conversion mirrors Z, so the +Z face now faces -Z.
        EXPECT_NEAR(v.normal[0], 0, 1e-6);
        EXPECT_NEAR(v.normal[1], 0, 1e-6);
        EXPECT_NEAR(v.normal[2], -1, 1e-6);
        EXPECT_EQ(v.texCoord[0], 0.0f);  // no texture coordinates: (0, 0)
        EXPECT_EQ(v.texCoord[1], 0.0f);
        EXPECT_EQ(v.tangent[0], 0.0f);  // and no tangents
    }
    // The part's matrix is exactly the parent passed in, since an OBJ carries no node transform of
    // its own.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(part.matrix[k], kIdentityMatrix[k]);

    // A cube (counter-clockwise faces seen from outside): a corner shared by three faces gets a
    // copy per face, each with that face's outward normal.
    WriteText(folder.File("cube.obj"),
              "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
              "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n");
    const auto cube = Import(folder.File("cube.obj"), true);
    ASSERT_EQ(cube.size(), 1u);
    // Each of the 8 corners is copied for its 3 faces, giving 24 vertices, because copies with
    // different normals can't be shared. The 6 quads split into 12 triangles, giving 36 indices.
    EXPECT_EQ(cube[0].vertices.size(), 24u);
    ASSERT_EQ(cube[0].indices.size(), 36u);
    // A triangle's centre lies at +-1 on its face's axis and within +-1/3 on the others. For
    // example, corners (1,-1,-1), (1,1,-1) and (1,1,1) give a centre of (1, 1/3, -1/3), so the
    // expected normal is (1, 0, 0). The cube is symmetric, so mirroring Z keeps this true.
    for (size_t t = 0; t < 36; t += 3) {
        float centre[3] = {};
        for (size_t c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) centre[k] += cube[0].vertices[cube[0].indices[t + c]].position[k] / 3.0f;
        for (size_t c = 0; c < 3; ++c) {
            const float* n = cube[0].vertices[cube[0].indices[t + c]].normal;
            // The outward normal is the axis on which the triangle lies at distance 1.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(n[k], std::fabs(centre[k]) > 0.99f ? centre[k] : 0.0f, 1e-5) << t << "," << c << "," << k;
        }
    }
}

// Every triangle its own three vertices, with its own outward normal when the file has none.
TEST(MeshImport, UnindexedMeshGivesEveryTriangleItsOwnVerticesAndFaceNormals) {
    ScratchFolder folder;
    WriteText(folder.File("quad.obj"), kQuadObj);
    const auto parts = Import(folder.File("quad.obj"), false);
    ASSERT_EQ(parts.size(), 1u);
    // Two triangles with three unshared corners each; indexBits 0 reports that there is no index
    // buffer.
    EXPECT_EQ(parts[0].vertices.size(), 6u);
    EXPECT_TRUE(parts[0].indices.empty());
    EXPECT_EQ(parts[0].indexBits, 0u);
    for (const MeshVertex& v : parts[0].vertices) {
        EXPECT_NEAR(v.normal[0], 0, 1e-6);
        EXPECT_NEAR(v.normal[1], 0, 1e-6);
        EXPECT_NEAR(v.normal[2], -1, 1e-6);
    }
}

TEST(MeshImport, StoredNormalsTexCoordsAndTangentsAreUsed) {
    ScratchFolder folder;
    WriteText(folder.File("tri.obj"),
              "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 0.25\nvn 0 0 1\n"
              "f 1/1/1 2/2/1 3/3/1\n");
    const auto parts = Import(folder.File("tri.obj"), true);
    ASSERT_EQ(parts.size(), 1u);
    // Corner (1,1,0) carries vt 3, (1, 0.25), so its flipped V is 1 - 0.25 = 0.75. It also carries
    // vn 1, (0, 0, 1), whose Z becomes -1 after mirroring.
    const MeshVertex* corner = FindVertex(parts[0], 1, 1, 0);
    ASSERT_NE(corner, nullptr);
    EXPECT_NEAR(corner->normal[2], -1, 1e-6);    // mirrored with the mesh
    EXPECT_NEAR(corner->texCoord[0], 1, 1e-6);
    EXPECT_NEAR(corner->texCoord[1], 0.75, 1e-6);  // V flipped
    // Only the length is checked: the tangent must come out normalised, whatever its direction.
    const float tangentLength = std::sqrt(corner->tangent[0] * corner->tangent[0] +
                                          corner->tangent[1] * corner->tangent[1] + corner->tangent[2] * corner->tangent[2]);
    EXPECT_NEAR(tangentLength, 1, 1e-3);
}

TEST(MeshImport, NodeMatricesAreTransposedAndComposedChildFirst) {
    // Node 0 moves by (1, 2, 3) and draws the triangle; its child scales by 2 and draws it again.
    std::vector<uint8_t> buffer(44, 0);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(buffer.data(), positions, 36);
    std::memcpy(buffer.data() + 36, indices, 6);
    std::ostringstream gltf;
    // The accessors read bufferView 0 as float VEC3 and bufferView 1 as unsigned-short scalars
    // (glTF component types 5126 and 5123), matching the bytes copied above.
    gltf << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],)"
         << R"("nodes":[{"translation":[1,2,3],"children":[1],"mesh":0},{"scale":[2,2,2],"mesh":0}],)"
         << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
         << R"("buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,)" << Base64(buffer) << R"("}],)"
         << R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],)"
         << R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},)"
         << R"({"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}]})";
    ScratchFolder folder;
    WriteText(folder.File("nodes.gltf"), gltf.str());
    const auto parts = Import(folder.File("nodes.gltf"), true);
    // One part per node that draws a mesh: the parent first, then its child.
    ASSERT_EQ(parts.size(), 2u);
    // Row-vector convention: translation in the last row, Z mirrored by the left-handed conversion.
    EXPECT_NEAR(parts[0].matrix[12], 1, 1e-6);
    EXPECT_NEAR(parts[0].matrix[13], 2, 1e-6);
    EXPECT_NEAR(parts[0].matrix[14], -3, 1e-6);
    EXPECT_NEAR(parts[0].matrix[0], 1, 1e-6);
    // Child: its own scale first, then the parent's translation (not a scaled translation).
    EXPECT_NEAR(parts[1].matrix[0], 2, 1e-6);
    EXPECT_NEAR(parts[1].matrix[5], 2, 1e-6);
    // Composed parent-first, the child's translation would have been scaled to (2, 4, -6);
    // composed child-first, it stays (1, 2, -3).
    EXPECT_NEAR(parts[1].matrix[12], 1, 1e-6);
    EXPECT_NEAR(parts[1].matrix[14], -3, 1e-6);
}

TEST(MeshImport, ManyVerticesTakeThirtyTwoBitIndicesEvenWithFewFaces) {
    std::ostringstream obj;
    const int triangles = 23334;  // 70002 distinct vertices, well under 65535 faces
    // Each triangle gets three vertices with its own x, so none merge: 3 * 23334 = 70002, which is
    // more than 65535.
    for (int i = 0; i < triangles; ++i) obj << "v " << i << " 0 0\nv " << i << " 1 0\nv " << i + 0.5 << " 0 1\n";
    for (int i = 0; i < triangles; ++i) obj << "f " << 3 * i + 1 << ' ' << 3 * i + 2 << ' ' << 3 * i + 3 << '\n';
    ScratchFolder folder;
    WriteText(folder.File("many.obj"), obj.str());
    const auto parts = Import(folder.File("many.obj"), true);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].vertices.size(), 70002u);
    // The index width follows the vertex count, not the face count.
    EXPECT_EQ(parts[0].indexBits, 32u);
    uint32_t largest = 0;
    for (uint32_t index : parts[0].indices) largest = std::max(largest, index);
    // The largest index is vertexCount - 1. Truncating it to 16 bits would have given 70001 mod
    // 65536 = 4465.
    EXPECT_EQ(largest, 70001u);
}

TEST(MeshImport, UnreadableFilesGiveNoParts) {
    ScratchFolder folder;
    // parts starts non-empty so the test can see a failed import clear it.
    std::vector<ImportedMeshPart> parts(1);
    std::string error;
    EXPECT_FALSE(ImportMeshFile(folder.File("missing.obj"), true, kIdentityMatrix, parts, error));
    EXPECT_TRUE(parts.empty());
    EXPECT_FALSE(error.empty());
    // A PLY magic line followed by bytes that form no valid header.
    WriteBytes(folder.File("noise.ply"), {'p', 'l', 'y', '\n', 0xFF, 0x00, 0x13});
    EXPECT_FALSE(ImportMeshFile(folder.File("noise.ply"), true, kIdentityMatrix, parts, error));

    // A face naming a vertex the file does not have is refused before any processing step uses it.
    std::ofstream(folder.File("bad.ply"), std::ios::binary)
        << "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "element face 1\nproperty list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 99999\n";
    // The face 3 0 1 99999 names vertex 99999 in a file that has 3 vertices.
    EXPECT_FALSE(ImportMeshFile(folder.File("bad.ply"), true, kIdentityMatrix, parts, error));
    EXPECT_TRUE(parts.empty());
}

// Files that make the importer crash or allocate without bound: imported in a child process, they
// cost a one-line reason and nothing else.
TEST(MeshImport, ImporterCrashesAndRunawayAllocationsBecomeReasons) {
    ScratchFolder folder;
    WriteText(folder.File("skin.x"), kCrashingDirectXMesh);
    // parts starts with one element again; the child path must also empty it.
    std::vector<ImportedMeshPart> parts(1);
    std::string error;
    EXPECT_FALSE(ImportMeshFileInChild(folder.File("skin.x"), true, kIdentityMatrix, parts, error));
    EXPECT_EQ(error, "the importer crashed (signal 11)");
    EXPECT_TRUE(parts.empty());

    // An OFF header announcing 353,535,235,358 vertices.
    WriteText(folder.File("huge.off"), "OFF\n353535235358 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
    EXPECT_FALSE(ImportMeshFileInChild(folder.File("huge.off"), true, kIdentityMatrix, parts, error,
                                       ChildLimits{20, uint64_t(256) << 20}));
    EXPECT_EQ(error, "the importer ran out of memory (limit 256 MiB)");

    // Ordinary refusals keep the importer's own text.
    EXPECT_FALSE(ImportMeshFileInChild(folder.File("missing.obj"), true, kIdentityMatrix, parts, error));
    // The importer's own message names the file and lacks the prefix that the crash and memory
    // reasons share.
    EXPECT_NE(error.find("missing.obj"), std::string::npos) << error;
    EXPECT_EQ(error.find("the importer"), std::string::npos) << error;
}

TEST(MeshImport, ChildImportGivesTheSamePartsAsInProcess) {
    ScratchFolder folder;
    WriteText(folder.File("two.obj"),
              "o a\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
              "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/3/1\no b\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 5 6 7\n");
    // A parent that scales by 2 and moves by (1, 2, 3), with the translation in the last row as in
    // the row-vector convention above.
    const float parent[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
    // The indexed and unindexed paths must both match.
    for (bool indexed : {true, false}) {
        std::vector<ImportedMeshPart> here, there;
        std::string error;
        ASSERT_TRUE(ImportMeshFile(folder.File("two.obj"), indexed, parent, here, error)) << error;
        ASSERT_TRUE(ImportMeshFileInChild(folder.File("two.obj"), indexed, parent, there, error)) << error;
        ASSERT_EQ(here.size(), 2u);
        ASSERT_EQ(there.size(), here.size());
        for (size_t p = 0; p < here.size(); ++p) {
            EXPECT_EQ(there[p].indexBits, here[p].indexBits);
            EXPECT_EQ(there[p].indices, here[p].indices);
            ASSERT_EQ(there[p].vertices.size(), here[p].vertices.size());
            // Vertices are compared as raw bytes, so the child must return bit-identical floats,
            // not merely close ones.
            EXPECT_EQ(std::memcmp(there[p].vertices.data(), here[p].vertices.data(),
                                  here[p].vertices.size() * sizeof(MeshVertex)),
                      0);
            EXPECT_EQ(std::memcmp(there[p].matrix, here[p].matrix, sizeof here[p].matrix), 0);
        }
    }
}

TEST(BreakableMeshLoader, BoxGridAndUnindexedTriangles) {
    uint32_t cells[3];
    const float low[3] = {0, 0, 0}, high[3] = {2, 1, 0.5f};
    // The longest extent, 2, gets 14 cells of size 2/14. Then y = 1 gives 7 cells, and z = 0.5
    // gives 3.5, truncated to 3.
    BreakableGridCells(low, high, 14, cells);
    EXPECT_EQ(cells[0], 14u);
    EXPECT_EQ(cells[1], 7u);
    EXPECT_EQ(cells[2], 3u);  // 3.5 truncated
    const float flat[3] = {4, 0, 0};
    // Here y and z have zero extent.
    BreakableGridCells(low, flat, 14, cells);
    EXPECT_EQ(cells[1], 1u);  // never fewer than one cell

    ScratchFolder folder;
    WriteText(folder.File("quad.obj"), kQuadObj);
    std::vector<BreakableMeshVolume> volumes;
    std::string error;
    // The default options give 14 cells along the longest axis, as the checks below show.
    ASSERT_TRUE(LoadBreakableMesh(folder.File("quad.obj"), BreakableMeshOptions{}, volumes, error)) << error;
    ASSERT_EQ(volumes.size(), 1u);
    // Six entries: the quad's two triangles with three unshared corners each.
    EXPECT_EQ(volumes[0].triangles.size(), 6u);
    EXPECT_EQ(volumes[0].boundsMax[0], 1.0f);
    EXPECT_EQ(volumes[0].boundsMin[1], 0.0f);
    // The quad is 1 by 1 by 0, so x and y tie as longest and get 14 cells each, while the flat z
    // gets the minimum of 1.
    EXPECT_EQ(volumes[0].cells[0], 14u);
    EXPECT_EQ(volumes[0].cells[1], 14u);
    EXPECT_EQ(volumes[0].cells[2], 1u);
}
