/*
 * Tests the file-loading mesh operators and the Texture operator by drawing into the fixture's 128
 * x 128 G-buffer and reading the targets back. Helpers in the anonymous namespace write each asset
 * into a ScratchFolder: a textured square in OBJ and LWO, a plain unit cube, and one off-centre
 * cube written in OBJ, PLY, FBX and glTF from a shared corner and triangle table. The fixture adds
 * path setting and a texture that encodes u and v, whose sampled albedo is checked against the
 * analytic hit point of each pixel's ray. Tests call BeginChain to clear the frame lists before an
 * evaluation whose draws or shadow casters they count.
 */
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "GeometryFixture.h"
#include "device/AssetTestFiles.h"
#include "device/TextureLoader.h"
#include "graph/ContextReport.h"
#include "scene/MeshOperators.h"

namespace {

// The format code given to MakeResourceDesc for the 8-bit RGBA test texture.
constexpr uint32_t kRGBA8 = 0x10204;

// Encodes a linear value as sRGB, so albedo read back from the G-buffer can be compared with the
// byte values written into the texture.
float LinearToSrgb(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

// Returns the written path so a call can be passed straight to SetPath.
std::string WriteText(const ScratchFolder& folder, const char* name, const std::string& text) {
    const std::string path = folder.File(name);
    std::ofstream(path) << text;
    return path;
}

// A unit square at z = 0 facing -Z (towards a camera on -Z), u = x + 0.5, v = y + 0.5 (v up, as
// both file formats store it).
const char* kSquareObj =
    "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 -1\n"
    "f 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n";

// The points run (-0.5, -0.5), (-0.5, 0.5), (0.5, 0.5), (0.5, -0.5), and the TXUV entries give
// each one u = x + 0.5 and v = y + 0.5.
std::vector<uint8_t> SquareLwo() {
    LwoBuilder lwo;
    lwo.Tags({"Default"});
    lwo.Begin("LAYR").U2(0).U2(0).F4(0).F4(0).F4(0).S0("square").End();
    lwo.Points({-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0});
    lwo.Begin("VMAP").Id("TXUV").U2(2).S0("uv");
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    // Each UV entry is a point index followed by u and v.
    for (uint32_t i = 0; i < 4; ++i) lwo.VX(i).F4(uv[i][0]).F4(uv[i][1]);
    lwo.End();
    // Clockwise seen from -Z: LightWave's front.
    lwo.Faces({{0, 1, 2, 3}});
    lwo.PolygonTags("SURF", {0});
    lwo.Surface("Default", 0);
    return lwo.File();
}

// Eight corners, twelve triangles: the unit cube, for coverage only.
const char* kCubeObj =
    "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
    "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
    "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 4 8 7\nf 4 7 3\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n";

// A unit cube centred at (0.25, 0.25, 0.25) as common exporters write it: right-handed, +Y up,
// faces counter-clockwise seen from outside, no normals. Corners by bit: 1 x, 2 y, 4 z.
constexpr float kCubeCentre[3] = {0.25f, 0.25f, 0.25f};
// Corner bits are 1 for x, 2 for y and 4 for z, so the first triple 0, 6, 2 has the x bit clear in
// all three corners and lies on the -x face.
constexpr uint16_t kCubeTriangles[36] = {0, 6, 2, 0, 4, 6, 1, 7, 5, 1, 3, 7, 0, 5, 4, 0, 1, 5,
                                         2, 7, 3, 2, 6, 7, 0, 3, 1, 0, 2, 3, 4, 7, 6, 4, 5, 7};
// For example i = 5 sets the x and z bits: (0.75, -0.25, 0.75).
std::array<float, 3> CubeCorner(int i) {
    return {kCubeCentre[0] + ((i & 1) ? 0.5f : -0.5f), kCubeCentre[1] + ((i & 2) ? 0.5f : -0.5f),
            kCubeCentre[2] + ((i & 4) ? 0.5f : -0.5f)};
}

std::string CubeObj(const ScratchFolder& folder) {
    std::ostringstream text;
    for (int i = 0; i < 8; ++i)
        text << "v " << CubeCorner(i)[0] << " " << CubeCorner(i)[1] << " " << CubeCorner(i)[2] << "\n";
    // OBJ indices count from 1, hence the +1.
    for (int t = 0; t < 36; t += 3)
        text << "f " << kCubeTriangles[t] + 1 << " " << kCubeTriangles[t + 1] + 1 << " "
             << kCubeTriangles[t + 2] + 1 << "\n";
    return WriteText(folder, "exported.obj", text.str());
}

// PLY indices count from 0; each face line starts with its vertex count, 3.
std::string CubePly(const ScratchFolder& folder) {
    std::ostringstream text;
    text << "ply\nformat ascii 1.0\ncomment exported\nelement vertex 8\nproperty float x\nproperty float y\n"
            "property float z\nelement face 12\nproperty list uchar int vertex_indices\nend_header\n";
    for (int i = 0; i < 8; ++i) text << CubeCorner(i)[0] << " " << CubeCorner(i)[1] << " " << CubeCorner(i)[2] << "\n";
    for (int t = 0; t < 36; t += 3)
        text << "3 " << kCubeTriangles[t] << " " << kCubeTriangles[t + 1] << " " << kCubeTriangles[t + 2] << "\n";
    return WriteText(folder, "exported.ply", text.str());
}

// ASCII FBX 7.4 in metres, Y up: each polygon's last index stored as -(index + 1).
std::string CubeFbx(const ScratchFolder& folder) {
    std::ostringstream vertices, indices;
    for (int i = 0; i < 8; ++i)
        vertices << (i ? "," : "") << CubeCorner(i)[0] << "," << CubeCorner(i)[1] << "," << CubeCorner(i)[2];
    // The third index of each triangle is flagged by negation, so the first triangle's last index
    // 2 is written as -3.
    for (int t = 0; t < 36; ++t) indices << (t ? "," : "") << (t % 3 == 2 ? -kCubeTriangles[t] - 1 : kCubeTriangles[t]);
    std::ostringstream text;
    text << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
            "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
            "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
            "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
            "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
            "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",100\n\t}\n}\n"
            "Objects:  {\n\tGeometry: 1000, \"Geometry::Cube\", \"Mesh\" {\n"
            "\t\tVertices: *24 {\n\t\t\ta: " << vertices.str() << "\n\t\t}\n"
            "\t\tPolygonVertexIndex: *36 {\n\t\t\ta: " << indices.str() << "\n\t\t}\n"
            "\t\tGeometryVersion: 124\n\t}\n\tModel: 2000, \"Model::Cube\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
            "Connections:  {\n\tC: \"OO\",2000,0\n\tC: \"OO\",1000,2000\n}\n";
    return WriteText(folder, "exported.fbx", text.str());
}

// glTF 2.0 with the positions and 16-bit indices in a separate buffer file.
std::string CubeGltf(const ScratchFolder& folder) {
    // 8 corners of 12 bytes make 96 position bytes, followed by 36 two-byte indices (72 bytes);
    // the two bufferViews below use these offsets and lengths.
    std::vector<uint8_t> bin(8 * 12 + sizeof kCubeTriangles);
    for (int i = 0; i < 8; ++i) std::memcpy(&bin[size_t(i) * 12], CubeCorner(i).data(), 12);
    std::memcpy(&bin[96], kCubeTriangles, sizeof kCubeTriangles);
    WriteBytes(folder.File("exported.bin"), bin);
    std::ostringstream text;
    // The accessor bounds -0.25 and 0.75 match CubeCorner's range on every axis.
    text << R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 4}]}],
      "buffers": [{"uri": "exported.bin", "byteLength": )" << bin.size() << R"(}],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 96},
                      {"buffer": 0, "byteOffset": 96, "byteLength": 72}],
      "accessors": [{"bufferView": 0, "componentType": 5126, "count": 8, "type": "VEC3",
                     "min": [-0.25, -0.25, -0.25], "max": [0.75, 0.75, 0.75]},
                    {"bufferView": 1, "componentType": 5123, "count": 36, "type": "SCALAR"}]})";
    return WriteText(folder, "exported.gltf", text.str());
}

}  // namespace

class MeshOperators : public GeometryTest {
protected:
    // The cast assumes the Filepath input's value is a Text.
    void SetPath(Operator& op, const std::string& path) {
        static_cast<Text*>(op.FindInput("Filepath")->function->GetValue())->value = path;
    }
    // A 64 x 64 texture whose red is u and green is v (sRGB-encoded bytes).
    std::unique_ptr<GpuResource> UvTexture() {
        std::vector<uint32_t> texels(64 * 64);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) texels[y * 64 + x] = 0xFF000000u | (y * 4 + 2) << 8 | (x * 4 + 2);
        ResourceDesc desc = MakeResourceDesc(
            ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault, kRGBA8, 64, 64);
        // A single mip level, so sampling reads these texels directly.
        desc.mipCount = 1;
        return std::make_unique<GpuResource>(&adapter(), desc, texels.data());
    }
    // Draws op with the u/v texture and checks u and v inside the square against the hit point.
    void ExpectSquareUv(Operator& op) {
        auto texture = UvTexture();
        ctx.material.textures[0] = texture.get();
        for (float& c : ctx.material.baseColor) c = 1.0f;
        Evaluate(op, 0.0f, ctx);
        ctx.material.textures[0] = nullptr;
        GpuResource& albedo = Target(GBufferSet::kAlbedo);
        int checked = 0;
        // An 8 x 8 grid of pixels around the image centre, 7 apart.
        for (uint32_t y = 40; y < 90; y += 7)
            for (uint32_t x = 40; x < 90; x += 7) {
                const Ray r = PixelRay(x + 0.5f, y + 0.5f);
                // The ray meets the square's plane z = 0 at t = -origin.z / direction.z.
                const Vector3 p = r.origin + r.direction * (-r.origin.z / r.direction.z);
                // Points near the square's edge are skipped to keep texture filtering and the
                // outline out of the comparison.
                if (std::fabs(p.x) > 0.45f || std::fabs(p.y) > 0.45f) continue;
                const Texel t = At(albedo, x, y);
                EXPECT_NEAR(LinearToSrgb(t[0]), p.x + 0.5f, 0.03f) << x << "," << y;
                // v points down the image: 0 at the top edge (y = 0.5).
                EXPECT_NEAR(LinearToSrgb(t[1]), 0.5f - p.y, 0.03f) << x << "," << y;
                ++checked;
            }
        // More than 20 samples must land on the square, so the checks cannot pass vacuously.
        EXPECT_GT(checked, 20);
    }
    ScratchFolder folder;
};

TEST_F(MeshOperators, ObjAndLwoDrawWithTheirTextureCoordinates) {
    Chain chain;
    Operator& mesh = chain.Add("Mesh");
    SetPath(mesh, WriteText(folder, "square.obj", kSquareObj));
    {
        SCOPED_TRACE("Mesh");
        ExpectSquareUv(mesh);
    }
    // The Mesh draw adds one shadow caster and leaves the context's world transform as it was.
    ASSERT_EQ(ctx.lists.shadowCasters.size(), 1u);
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());

    // Clears the Mesh operator's draw and caster from the lists before the LWO is counted.
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Operator& lwo = chain.Add("LWO");
    const std::string lwoPath = folder.File("square.lwo");
    WriteBytes(lwoPath, SquareLwo());
    SetPath(lwo, lwoPath);
    {
        SCOPED_TRACE("LWO");
        ExpectSquareUv(lwo);
    }
    EXPECT_EQ(ctx.lists.shadowCasters.size(), 1u);
}

// The square is listed clockwise seen from the camera, LightWave's front: it is drawn and shaded
// from that side, its G-buffer normal facing the camera; a normal the file gives is kept.
TEST_F(MeshOperators, LwoShadesTheSideItShows) {
    Chain chain;
    Operator& computed = chain.Add("LWO");
    const std::string computedPath = folder.File("square.lwo");
    WriteBytes(computedPath, SquareLwo());
    SetPath(computed, computedPath);
    Evaluate(computed, 0.0f, ctx);
    Texel t = NormalTexels()[(kSize / 2) * kSize + kSize / 2];
    ASSERT_TRUE(Covered(t));
    // The centre texel's normal points straight at the camera, which sits on -Z.
    EXPECT_LT(t[2], -0.99f);

    LwoBuilder lwo;
    lwo.Tags({"Default"});
    lwo.Begin("LAYR").U2(0).U2(0).F4(0).F4(0).F4(0).S0("square").End();
    lwo.Points({-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0});
    lwo.Faces({{0, 1, 2, 3}});
    lwo.PolygonTags("SURF", {0});
    lwo.Begin("VMAD").Id("NORM").U2(3).S0("normals");
    // Each entry names point i and polygon 0 and gives the normal (0.6, 0, -0.8), which has unit
    // length since 0.36 + 0.64 = 1.
    for (uint32_t i = 0; i < 4; ++i) lwo.VX(i).VX(0).F4(0.6f).F4(0).F4(-0.8f);
    lwo.End();
    lwo.Surface("Default", 0);
    const std::string givenPath = folder.File("given.lwo");
    WriteBytes(givenPath, lwo.File());
    Operator& given = chain.Add("LWO");
    SetPath(given, givenPath);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(given, 0.0f, ctx);
    t = NormalTexels()[(kSize / 2) * kSize + kSize / 2];
    ASSERT_TRUE(Covered(t));
    EXPECT_NEAR(t[0], 0.6f, 0.01f);
    EXPECT_NEAR(t[2], -0.8f, 0.01f);
}

TEST_F(MeshOperators, ReplicateInstDrawsEveryCopyWhereTheLayoutPutsIt) {
    // The eye is above the disc layout at (0, 6, -1), about 6.1 from the origin, so every copy's
    // top face is in view.
    LookFrom({0.0f, 6.0f, -1.0f});
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Chain chain;
    Operator& op = chain.Add("ReplicateInst");
    SetPath(op, WriteText(folder, "cube.obj", kCubeObj));
    Set(op, "Count", 5.0f);
    Set(op, "Radius", 2.0f);
    Set(op, "Mode", 2.0f);  // Disc
    Set(op, "Seed", 7.0f);
    Set(op, "SizeRandom", -1.0f);  // no size draw: every copy of edge 1
    Evaluate(op, 0.0f, ctx);
    auto& function = static_cast<ReplicateInstOp::ReplicateInstFunction&>(*op.outputs[0].function);
    // Count 5 gives five instance matrices, drawn as one G-buffer draw and one instanced shadow
    // caster.
    ASSERT_EQ(function.Matrices().size(), 5u);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
    ASSERT_EQ(ctx.lists.shadowCasters.size(), 1u);
    EXPECT_EQ(ctx.lists.shadowCasters[0].kind, ShadowCasterKind::Instanced);
    EXPECT_EQ(ctx.lists.shadowCasters[0].instanceCount, 5u);

    const std::vector<Texel> texels = NormalTexels();
    const Matrix4 viewProj = Matrix4::ViewFromCamera(ctx.camera.camera) * ctx.camera.projection;
    for (const Matrix4& m : function.Matrices()) {
        // The top face's centre of each copy, projected.
        const Vector3 top = m.TransformPoint({0, 0.5f, 0});
        const float* r = &viewProj.m[0][0];
        // Multiplies the point as a row vector: r[j], r[4 + j], r[8 + j] and r[12 + j] form column
        // j of the row-major matrix.
        const float cx = top.x * r[0] + top.y * r[4] + top.z * r[8] + r[12];
        const float cy = top.x * r[1] + top.y * r[5] + top.z * r[9] + r[13];
        const float cw = top.x * r[3] + top.y * r[7] + top.z * r[11] + r[15];
        // Clip space to pixels: x maps from -1..1 to 0..kSize, and y is flipped because row 0 is
        // at the top.
        const int px = int((cx / cw * 0.5f + 0.5f) * kSize), py = int((0.5f - cy / cw * 0.5f) * kSize);
        ASSERT_TRUE(px >= 0 && px < int(kSize) && py >= 0 && py < int(kSize)) << px << "," << py;
        const Texel& t = texels[py * kSize + px];
        EXPECT_TRUE(Covered(t)) << px << "," << py;
        // Each top face must be nearer than 7 in view depth, consistent with the eye being about
        // 6.1 from the origin.
        EXPECT_LT(t[3], 7.0f);
    }
    // Same inputs: the stream is not rewritten but still drawn; the layout is reproducible.
    std::vector<Matrix4> before = function.Matrices();
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(op, 0.0f, ctx);
    EXPECT_EQ(function.Matrices(), before);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
}

TEST_F(MeshOperators, ReplicateInstPlacesTheIntegerPartOfCountCopies) {
    Chain chain;
    Operator& op = chain.Add("ReplicateInst");
    SetPath(op, WriteText(folder, "cube.obj", kCubeObj));
    // Only the integer part of Count counts: 0.9 gives no copies, hence no draw and no caster,
    // while 2.7 gives 2.
    for (const auto& [count, copies] : {std::pair{0.0f, 0u}, {0.9f, 0u}, {1.0f, 1u}, {2.7f, 2u}}) {
        BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
        Set(op, "Count", count);
        Evaluate(op, 0.0f, ctx);
        // All copies share one draw and one caster, so the counts are 1 or 0 rather than the
        // number of copies.
        EXPECT_EQ(ctx.lists.gbufferDraws, copies ? 1u : 0u) << "Count " << count;
        ASSERT_EQ(ctx.lists.shadowCasters.size(), copies ? 1u : 0u) << "Count " << count;
        if (copies) EXPECT_EQ(ctx.lists.shadowCasters[0].instanceCount, copies) << "Count " << count;
    }
}

TEST_F(MeshOperators, RepeatInstStepsEachCopyAndCastsNothing) {
    Chain chain;
    Operator& op = chain.Add("RepeatInst");
    SetPath(op, WriteText(folder, "cube.obj", kCubeObj));
    Set(op, "Count", 3.0f);
    Set(op, "Position.X", 1.2f);
    Set(op, "Scale.X", 0.5f);
    Evaluate(op, 0.0f, ctx);
    // RepeatInst adds no shadow caster, only its one G-buffer draw.
    EXPECT_TRUE(ctx.lists.shadowCasters.empty());
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
    // Copy 0 at the centre; copy 2 at x = 2.4 with x scale 0 draws nothing; copy 1 at x = 1.2,
    // half as wide: its left face, seen from the camera, reaches in to about x = 0.68 at the
    // front faces' depth.
    const std::vector<Texel> texels = NormalTexels();
    auto coveredAt = [&](float x) {
        // The fixture's camera at z = -3 sees the front faces at z = -0.5, a distance of 2.5, with
        // half the field of view 30 degrees: x = 1.2 maps to pixel 117 and x = 0.58 to pixel 89 on
        // row 64.
        const int px = int((0.5f + 0.5f * x / (2.5f * std::tan(0.5236f))) * kSize);
        return Covered(texels[64 * kSize + px]);
    };
    EXPECT_TRUE(coveredAt(0.0f));
    EXPECT_TRUE(coveredAt(1.2f));
    // 0.58 falls between copy 0's right face at 0.5 and copy 1's visible edge at about 0.68.
    EXPECT_FALSE(coveredAt(0.58f));
}

TEST_F(MeshOperators, TexturePathRules) {
    const std::string good = folder.File("good.png"), later = folder.File("later.png");
    PngSpec png;
    png.width = png.height = 2;
    // 12 samples for the 2 x 2 image, all set to 200.
    png.samples.assign(12, 200);
    WriteBytes(good, EncodePng(png));
    Chain chain;
    Operator& op = chain.Add("Texture");
    // Empty path: no texture yet.
    Evaluate(op, 0.0f, ctx);
    // With no path the operator sets no image.
    EXPECT_EQ(ctx.currentImage, nullptr);
    SetPath(op, good);
    Evaluate(op, 0.0f, ctx);
    GpuResource* first = ctx.currentImage;
    ASSERT_NE(first, nullptr);
    // Empty path again: the last texture stays.
    ctx.currentImage = nullptr;
    SetPath(op, "");
    Evaluate(op, 0.0f, ctx);
    // An empty path keeps the texture loaded before.
    EXPECT_EQ(ctx.currentImage, first);
    // A path that fails keeps the previous texture ...
    SetPath(op, later);
    Evaluate(op, 0.0f, ctx);
    EXPECT_EQ(ctx.currentImage, first);
    // ... and is not tried again while it stays: the file appearing now changes nothing.
    WriteBytes(later, EncodePng(png));
    Evaluate(op, 0.0f, ctx);
    EXPECT_EQ(ctx.currentImage, first);
    // Changing the path and coming back tries again.
    SetPath(op, good);
    Evaluate(op, 0.0f, ctx);
    SetPath(op, later);
    Evaluate(op, 0.0f, ctx);
    // Leaving the failed path and returning to it makes the operator try to load it again, and the
    // file now exists, so a new texture replaces the first.
    EXPECT_NE(ctx.currentImage, nullptr);
    EXPECT_NE(ctx.currentImage, first);
}

TEST_F(MeshOperators, BadFilesDrawNothingAndTheFrameGoesOn) {
    Chain chain;
    Operator& mesh = chain.Add("Mesh");
    // An OBJ with vertices but no faces.
    SetPath(mesh, WriteText(folder, "points.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n"));
    Operator& lwo = chain.Add("LWO");
    const std::string noLayer = folder.File("empty.lwo");
    LwoBuilder empty;
    empty.Tags({"Default"});
    // An LWO with tags but no layer or points.
    WriteBytes(noLayer, empty.File());
    SetPath(lwo, noLayer);
    Operator& missing = chain.Add("LWO");
    // This LWO file and the OBJ below do not exist.
    SetPath(missing, folder.File("absent.lwo"));
    Operator& instanced = chain.Add("ReplicateInst");
    SetPath(instanced, folder.File("absent.obj"));
    // Two frames with no BeginChain in between: the lists must still be empty after the second
    // evaluation of the failed files.
    for (int frame = 0; frame < 2; ++frame) {
        for (Operator* op : {&mesh, &lwo, &missing, &instanced}) Evaluate(*op, 0.0f, ctx);
        EXPECT_EQ(ctx.lists.gbufferDraws, 0u);
        EXPECT_TRUE(ctx.lists.shadowCasters.empty());
    }
    // The frame goes on: a cube after them draws.
    Evaluate(chain.Add("Cube"), 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
}

// Each connected attractor moves the part: three with fixed offsets along the three axes.
TEST_F(MeshOperators, EveryConnectedAttractorMovesTheMesh) {
    Chain chain;
    Operator& mesh = chain.Add("Mesh");
    SetPath(mesh, WriteText(folder, "cube.obj", kCubeObj));
    const char* axes[3] = {"Offset.x", "Offset.y", "Offset.z"};
    for (int i = 0; i < 3; ++i) {
        Operator& attractor = chain.Add("Attractor");
        Set(attractor, "Radius", 1000.0f);
        Set(attractor, axes[i], -float(i + 1));  // negative: that offset exactly, no random draw
        chain.Link(attractor, mesh, "Attractors");
    }
    // Only the caster list is cleared here, so the mesh's caster is the only entry read below.
    ctx.lists.shadowCasters.clear();
    Evaluate(mesh, 0.0f, ctx);
    ASSERT_EQ(ctx.lists.shadowCasters.size(), 1u);
    // Row 3 of the caster's world matrix is its translation; offsets of -1, -2 and -3 move the
    // mesh by 1, 2 and 3, so all three attractors applied.
    const Vector3 moved = RowVector(ctx.lists.shadowCasters[0].world, 3);
    EXPECT_NEAR(moved.x, 1.0f, 0.01f);
    EXPECT_NEAR(moved.y, 2.0f, 0.01f);
    EXPECT_NEAR(moved.z, 3.0f, 0.01f);
}

// Each format's cube lands where the file puts it (z mirrored into the engine's left-handed space),
// shows its outside and is shaded by face normals that point out: the visible faces' N.L for a
// light from the +x side matches the box's analytic one.
TEST_F(MeshOperators, CubesFromCommonExportersFaceOutAndAreLitOnTheLightsSide) {
    const Vector3 eye{2.0f, 1.6f, -3.0f};
    const Vector3 light = Normalize({1.0f, 0.3f, 0.2f});
    // The box as the engine should show it: x and y from -0.25 to 0.75, and z mirrored to run from
    // -0.75 to 0.25.
    const Vector3 low{kCubeCentre[0] - 0.5f, kCubeCentre[1] - 0.5f, -kCubeCentre[2] - 0.5f};
    const Vector3 high = low + Vector3{1, 1, 1};
    const std::pair<const char*, std::string> files[] = {
        {"obj", CubeObj(folder)}, {"ply", CubePly(folder)}, {"fbx", CubeFbx(folder)}, {"gltf", CubeGltf(folder)}};
    for (const auto& [format, path] : files) {
        for (const char* type : {"Mesh", "ReplicateInst"}) {
            SCOPED_TRACE(std::string(format) + " " + type);
            Chain chain;
            Operator& mesh = chain.Add(type);
            SetPath(mesh, path);
            // One copy at the origin with no size draw, so the instanced cube should land where
            // the file puts it, like the Mesh one.
            if (type == std::string("ReplicateInst")) {  // one copy where the file puts it
                Set(mesh, "Mode", 1.0f);
                Set(mesh, "Radius", 0.0f);
                Set(mesh, "SizeRandom", -1.0f);
                Set(mesh, "Orientation", 1.0f);
            }
            LookFrom(eye);
            BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
            Evaluate(mesh, 0.0f, ctx);
            const std::vector<Texel> texels = NormalTexels();
            const Vector3 forward = RowVector(ctx.camera.camera, 2);
            int checked[3] = {}, wrong = 0;
            float brightest[3] = {};
            // Every third pixel in each direction is tested.
            for (uint32_t y = 1; y < kSize; y += 3)
                for (uint32_t x = 1; x < kSize; x += 3) {
                    const Ray r = PixelRay(x + 0.5f, y + 0.5f);
                    // The box's entry point (slabs) and the axis of the face hit there.
                    float enter = 0.0f, leave = 1e9f;
                    // axis records which slab set the last, largest entry distance; that is the
                    // face the ray hits first.
                    int axis = -1;
                    for (int a = 0; a < 3; ++a) {
                        const float o = (&r.origin.x)[a], d = (&r.direction.x)[a];
                        float t0 = ((&low.x)[a] - o) / d, t1 = ((&high.x)[a] - o) / d;
                        if (t0 > t1) std::swap(t0, t1);
                        if (t0 > enter) enter = t0, axis = a;
                        leave = std::min(leave, t1);
                    }
                    // A 0.05 margin between entry and exit skips rays that only graze the box.
                    if (axis < 0 || enter > leave - 0.05f) continue;  // a miss or too near the silhouette
                    const Vector3 hit = r.origin + r.direction * enter;
                    bool nearEdge = false;
                    // Hits within 0.04 of another face's edge are skipped, where rasterised and
                    // analytic faces may disagree.
                    for (int a = 0; a < 3; ++a)
                        if (a != axis && std::min((&hit.x)[a] - (&low.x)[a], (&high.x)[a] - (&hit.x)[a]) < 0.04f)
                            nearEdge = true;
                    if (nearEdge) continue;
                    // The outward normal of the hit face points against the ray along that axis.
                    Vector3 n{};
                    (&n.x)[axis] = (&r.direction.x)[axis] < 0.0f ? 1.0f : -1.0f;
                    const Texel& t = texels[y * kSize + x];
                    const float expected = std::max(0.0f, Dot(n, light));
                    const float got = std::max(0.0f, t[0] * light.x + t[1] * light.y + t[2] * light.z);
                    // Depth is the hit point's distance along the camera's forward axis, as the
                    // normal target stores it in component 3.
                    const bool right = Covered(t) && std::fabs(t[3] - Dot(hit - eye, forward)) < 0.02f &&
                                       std::fabs(got - expected) < 0.02f;
                    // Only the first four failures are reported, but every one counts in wrong.
                    if (!right && wrong++ < 4)
                        ADD_FAILURE() << x << "," << y << " axis " << axis << ": normal " << t[0] << " " << t[1] << " "
                                      << t[2] << " depth " << t[3] << ", expected depth " << Dot(hit - eye, forward)
                                      << " N.L " << expected << " got " << got;
                    ++checked[axis];
                    brightest[axis] = std::max(brightest[axis], got);
                }
            EXPECT_EQ(wrong, 0);
            // From the eye at (2, 1.6, -3) the +x, +y and -z faces face the camera.
            for (int a = 0; a < 3; ++a) EXPECT_GT(checked[a], 20) << a;  // +x, +y and -z show
            EXPECT_GT(brightest[0], 0.9f);                                 // the light's side is lit
            EXPECT_GT(brightest[0], brightest[1] + 0.5f);
        }
    }
}

TEST_F(MeshOperators, ContextReportListsCastersAndDraws) {
    Chain chain;
    Operator& sphere = chain.Add("Sphere");
    Operator& cube = chain.Add("Cube");
    // The cube with CastShadows 0 is still drawn, so the report lists one caster, the sphere, but
    // two draws.
    Set(cube, "CastShadows", 0.0f);
    Evaluate(sphere, 0.0f, ctx);
    Evaluate(cube, 0.0f, ctx);
    JsonWriter out;
    out.BeginObject();
    WriteContextSections(ctx, out);
    out.EndObject();
    const std::string& text = out.Text();
    EXPECT_NE(text.find("\"shadowCasters\":[{\"kind\":\"mesh\",\"world\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"
                        "\"instances\":1}]"),
              std::string::npos)
        << text;
    // Both evaluations add to the draw count, the cube included.
    EXPECT_NE(text.find("\"draws\":2"), std::string::npos) << text;
}
