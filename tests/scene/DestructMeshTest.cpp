/*
 * Tests the shatter routine and the two breakable-mesh operators on a 24-segment sphere of radius
 * 0.5. SphereVolume turns the sphere into unindexed triangles with a bounding box and a cell grid,
 * and the first test checks that ShatterVolume's pieces are closed, have positive volume and add
 * up to the whole sphere. SphereObj writes the same sphere as an OBJ file, so the Mesh,
 * DestructMesh and DynaMesh operators can load it from the fixture's scratch folder. Their
 * G-buffer normal targets are compared texel by texel with a plain Mesh render of that file from
 * the same camera. BeginChain is called before every evaluation whose draw or caster counts are
 * checked, except one deliberate case.
 */
#include <fstream>
#include <sstream>

#include "GeometryFixture.h"
#include "device/AssetTestFiles.h"
#include "scene/DestructMeshOp.h"
#include "deferred/MeshBuilder.h"
#include "scene/MeshShatter.h"

namespace {

// A closed sphere of radius 0.5 as unindexed triangles with its box and grid.
BreakableMeshVolume SphereVolume(uint32_t resolution) {
    // The same sphere tessellation is used by SphereObj, so the shatter test and the operator
    // tests start from one shape.
    MeshBuilder sphere;
    BuildSphere(sphere, 24, false);
    BreakableMeshVolume volume;
    // Each index becomes its own vertex, so triangles holds three vertices per triangle and shares
    // none; the box widens with every position it meets.
    for (uint16_t index : sphere.indices) {
        MeshVertex v{};
        for (int a = 0; a < 3; ++a) {
            v.position[a] = sphere.positions[index][a];
            v.normal[a] = sphere.normals[index][a];
            volume.boundsMin[a] = std::min(volume.boundsMin[a], v.position[a]);
            volume.boundsMax[a] = std::max(volume.boundsMax[a], v.position[a]);
        }
        volume.triangles.push_back(v);
    }
    // The grid is built only after the loop, because it needs the finished box as well as the
    // requested resolution.
    BreakableGridCells(volume.boundsMin, volume.boundsMax, resolution, volume.cells);
    return volume;
}

// Only positions and faces are written, so any normals the Mesh operator uses are its own.
std::string SphereObj() {
    MeshBuilder sphere;
    BuildSphere(sphere, 24, false);
    std::ostringstream out;
    for (const auto& p : sphere.positions) out << "v " << p[0] << " " << p[1] << " " << p[2] << "\n";
    // OBJ face indices count from 1, hence the +1; the i + 2 < size bound stops at the last whole
    // triangle.
    for (size_t i = 0; i + 2 < sphere.indices.size(); i += 3)
        out << "f " << sphere.indices[i] + 1 << " " << sphere.indices[i + 1] + 1 << " " << sphere.indices[i + 2] + 1
            << "\n";
    return out.str();
}

}  // namespace

TEST(MeshShatter, PiecesFillTheVolumeAndEachIsClosed) {
    const BreakableMeshVolume volume = SphereVolume(14);
    const double whole = EnclosedVolume(volume.triangles);
    // With r = 0.5, r cubed is 0.125, so the exact sphere holds about 0.5236; the 0.01 tolerance
    // covers the faceted sphere being slightly smaller.
    EXPECT_NEAR(whole, 4.0 / 3.0 * 3.14159265 * 0.125, 0.01);
    for (uint32_t technique : {0u, 1u})
        for (float randomness : {0.0f, 1.0f}) {
            // The label is 0, 1, 10 or 11, which tells the four technique and randomness
            // combinations apart in a failure message.
            SCOPED_TRACE(technique * 10 + randomness);
            const std::vector<ShatterPiece> pieces = ShatterVolume(volume, technique, randomness);
            EXPECT_GT(pieces.size(), 8u);
            double sum = 0;
            for (const ShatterPiece& piece : pieces) {
                const double v = EnclosedVolume(piece);
                // A piece whose cut faces were missing would have an open side: its "volume"
                // would depend on where the origin is. Moving the origin must not change it.
                std::vector<MeshVertex> moved = piece;
                // The comma operator applies both shifts to each vertex, moving the piece off the
                // origin in x and y.
                for (MeshVertex& m : moved) m.position[0] += 3.0f, m.position[1] -= 2.0f;
                EXPECT_NEAR(EnclosedVolume(moved), v, 1e-4);
                EXPECT_GT(v, 0.0);
                sum += v;
            }
            // The pieces must fill the sphere with no gap or overlap larger than 1e-4 of volume.
            EXPECT_NEAR(sum, whole, 1e-4);
            // The same input cuts the same way.
            EXPECT_EQ(ShatterVolume(volume, technique, randomness).size(), pieces.size());
        }
}

TEST(MeshShatter, PieceDirectionsFollowTheCGenerator) {
    // srand(0): 38, 7719, 21238 -> (21238 % 10 - 5, 7719 % 10 - 5, 38 % 10 - 5).
    EXPECT_VEC(DestructPieceDirection(0), 3, 4, 3);
    // srand(1): 41, 18467, 6334.
    EXPECT_VEC(DestructPieceDirection(1), -1, 2, -4);
}

// The fixture adds a scratch folder where the tests write their OBJ file.
class DestructMesh : public GeometryTest {
protected:
    ScratchFolder folder;
};

TEST_F(DestructMesh, PiecesAtZeroStrengthCoverTheWholeMesh) {
    const std::string path = folder.File("sphere.obj");
    std::ofstream(path) << SphereObj();
    LookFrom({0.8f, 1.1f, -1.6f});
    Chain chain;
    Operator& whole = chain.Add("Mesh");
    static_cast<Text*>(whole.FindInput("Filepath")->function->GetValue())->value = path;
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(whole, 0.0f, ctx);
    // The reference: the whole sphere's normal target, with view depth in component 3.
    const std::vector<Texel> expected = NormalTexels();

    Operator& broken = chain.Add("DestructMesh");
    static_cast<Text*>(broken.FindInput("Filepath")->function->GetValue())->value = path;
    // MeshID -1 draws every piece, as the draw and caster counts equal to PieceCount below show.
    Set(broken, "MeshID", -1.0f);
    Set(broken, "Technique", 1.0f);
    Set(broken, "Randomness", 1.0f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(broken, 0.0f, ctx);
    // The output function is cast to its concrete type to reach PieceCount.
    auto& function = static_cast<DestructMeshOp::DestructMeshFunction&>(*broken.outputs[0].function);
    EXPECT_GT(function.PieceCount(), 8u);
    // Each piece is drawn once into the G-buffer and listed once as a shadow caster.
    EXPECT_EQ(ctx.lists.gbufferDraws, function.PieceCount());
    EXPECT_EQ(ctx.lists.shadowCasters.size(), function.PieceCount());
    const std::vector<Texel> pieces = NormalTexels();
    int covered = 0, differ = 0;
    // covered counts the whole sphere's texels; differ counts texels whose coverage changed; where
    // both renders cover a texel, their depths must agree within 0.02.
    for (size_t i = 0; i < expected.size(); ++i) {
        covered += Covered(expected[i]);
        differ += Covered(expected[i]) != Covered(pieces[i]);
        if (Covered(expected[i]) && Covered(pieces[i])) EXPECT_NEAR(expected[i][3], pieces[i][3], 0.02f) << i;
    }
    // Over 1000 covered texels of the 128 x 128 target shows that the sphere is in view, so the
    // zero-difference check below means something.
    EXPECT_GT(covered, 1000);
    EXPECT_EQ(differ, 0);

    // With strength the pieces move apart: fewer pixels stay where the whole sphere was.
    Set(broken, "Strength", 0.2f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(broken, 0.0f, ctx);
    // Moving the pieces apart must leave the context's world transform as it was.
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());
    int moved = 0;
    const std::vector<Texel> apart = NormalTexels();
    for (size_t i = 0; i < expected.size(); ++i) moved += Covered(expected[i]) != Covered(apart[i]);
    EXPECT_GT(moved, 200);
    // One piece by index; an index past the last draws nothing.
    Set(broken, "MeshID", 2.0f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(broken, 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
    // No BeginChain follows, so the count still holds the one draw from index 2; it stays 1 only
    // if the out-of-range index adds no draw.
    Set(broken, "MeshID", 100000.0f);
    Evaluate(broken, 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
}

TEST_F(DestructMesh, DynaMeshOpensAlongItsPlanes) {
    const std::string path = folder.File("sphere.obj");
    std::ofstream(path) << SphereObj();
    LookFrom({0.8f, 1.1f, -1.6f});
    Chain chain;
    Operator& whole = chain.Add("Mesh");
    static_cast<Text*>(whole.FindInput("Filepath")->function->GetValue())->value = path;
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(whole, 0.0f, ctx);
    const std::vector<Texel> expected = NormalTexels();

    // The operator is tried with the render shader path set and with it empty; both must draw the
    // same way.
    for (const char* renderShader : {"data/shaders/dynamesh.hlsl", ""}) {
        SCOPED_TRACE(renderShader);
        // Each pass adds a new operator, so the Strength and Randomness set in the first pass do
        // not carry into the second.
        Operator& dyna = chain.Add("DynaMesh");
        auto text = [&](const char* input, const std::string& value) {
            static_cast<Text*>(dyna.FindInput(input)->function->GetValue())->value = value;
        };
        text("Filepath", path);
        text("Shader CS Filepath", "data/shaders/dynamesh_cs.hlsl");
        text("Shader VS/PS Filepath", renderShader);
        BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
        Evaluate(dyna, 0.0f, ctx);
        EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
        ASSERT_EQ(ctx.lists.shadowCasters.size(), 1u);
        // 24 x 24 x 6 = 3456, less 2 x 24 x 3 = 144, gives 3312 vertices in the one shadow
        // caster's mesh.
        EXPECT_EQ(ctx.lists.shadowCasters[0].mesh->vertexCount, 24u * 24u * 6u - 2u * 24u * 3u);
        std::vector<Texel> drawn = NormalTexels();
        int differ = 0;
        for (size_t i = 0; i < expected.size(); ++i) differ += Covered(expected[i]) != Covered(drawn[i]);
        EXPECT_EQ(differ, 0) << "strength 0 is the whole mesh";

        Set(dyna, "Strength", 0.5f);
        Set(dyna, "Randomness", 0.3f);
        BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
        Evaluate(dyna, 0.0f, ctx);
        drawn = NormalTexels();
        int grown = 0;
        // Only texels that became covered are counted, so pieces pushed outwards past the sphere's
        // outline raise the count.
        for (size_t i = 0; i < expected.size(); ++i) grown += Covered(drawn[i]) && !Covered(expected[i]);
        EXPECT_GT(grown, 500) << "the eight pieces moved outwards";
    }
    // Without a compute shader nothing is drawn.
    Operator& bare = chain.Add("DynaMesh");
    static_cast<Text*>(bare.FindInput("Filepath")->function->GetValue())->value = path;
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(bare, 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 0u);
}
