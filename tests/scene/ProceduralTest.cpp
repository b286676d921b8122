/*
 * Tests the shader-driven procedural operators: PointGrid, Corruption and ProcMesh. It checks
 * their thread-group arithmetic and that the example shaders fill the G-buffer without adding
 * shadow casters. It also checks that a shader which fails to build, or a missing file, only skips
 * that draw. A later operator in the same context still draws.
 */
#include <fstream>

#include "GeometryFixture.h"
#include "device/AssetTestFiles.h"
#include "scene/ProceduralOperators.h"

class Procedural : public GeometryTest {
protected:
    void SetText(Operator& op, const char* input, const std::string& text) {
        // The named input must hold a Text value, because the cast is unchecked.
        static_cast<Text*>(op.FindInput(input)->function->GetValue())->value = text;
    }
    int CoveredPixels() {
        int covered = 0;
        for (const Texel& t : NormalTexels()) covered += Covered(t);
        return covered;
    }
    // Gives each test its own folder for the shader files it writes.
    ScratchFolder folder;
};

TEST_F(Procedural, ThreadGroupsCoverThePoints) {
    uint32_t gx, gy;
    ProcMeshThreadGroups(256, gx, gy);
    // Each pair is packed as gx * 1000 + gy so it needs one comparison. For example, 257 points
    // give gx 2 and gy 1, and 2^30 points give 64 by 64.
    EXPECT_EQ(gx * 1000 + gy, 1001u);
    ProcMeshThreadGroups(257, gx, gy);
    EXPECT_EQ(gx * 1000 + gy, 2001u);
    ProcMeshThreadGroups(1024, gx, gy);
    EXPECT_EQ(gx * 1000 + gy, 2002u);
    ProcMeshThreadGroups(1 << 30, gx, gy);
    EXPECT_EQ(gx * 1000 + gy, 64064u);
}

TEST_F(Procedural, ExampleShadersDrawIntoTheGBuffer) {
    LookFrom({0.0f, 6.0f, -6.0f});
    Chain chain;
    Operator& grass = chain.Add("PointGrid");
    SetText(grass, "Shader", "data/shaders/pointgrid_grass.hlsl");
    Set(grass, "Param1.Y", 4.0f);  // wide blades, so a small target shows them
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(grass, 0.5f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
    EXPECT_GT(CoveredPixels(), 100);
    EXPECT_TRUE(ctx.lists.shadowCasters.empty());

    Operator& tube = chain.Add("Corruption");
    SetText(tube, "Shader", "data/shaders/corruption_tube.hlsl");
    Set(tube, "StartRadius", 0.5f);
    Set(tube, "EndRadius", 0.5f);
    Set(tube, "MiddleRadius", 0.3f);
    Set(tube, "PointCout", 64.0f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(tube, 0.0f, ctx);
    EXPECT_GT(CoveredPixels(), 300);
    // The tube's middle passes through the origin: the centre pixel is covered, about 8.5 away.
    EXPECT_NEAR(NormalTexels()[64 * kSize + 64][3], 8.49f - 0.3f, 0.15f);
    // Half the curve: only the left half of the target.
    Set(tube, "EndPointOffset", 0.45f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(tube, 0.0f, ctx);
    // Pixel column 80 lies right of the centre column 64.
    EXPECT_FALSE(Covered(NormalTexels()[64 * kSize + 80]));

    Operator& proc = chain.Add("ProcMesh");
    SetText(proc, "VSGSPS Filepath", "data/shaders/procmesh_example.hlsl");
    SetText(proc, "CS Filepath", "data/shaders/procmesh_example_cs.hlsl");
    Set(proc, "Param 1", 0.4f);
    BeginChain(ctx, {int32_t(kSize), int32_t(kSize), false, true});
    Evaluate(proc, 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
    EXPECT_GT(CoveredPixels(), 300);
    EXPECT_TRUE(ctx.lists.shadowCasters.empty());
}

TEST_F(Procedural, ShadersThatDoNotBuildDrawNothingAndTheFrameGoesOn) {
    const std::string broken = folder.File("broken.hlsl");
    // Writes a file that fails to compile. The tube's file is never created.
    std::ofstream(broken) << "float4 VS( : SV_Position { return 0; }\n";
    Chain chain;
    Operator& grass = chain.Add("PointGrid");
    SetText(grass, "Shader", broken);
    Operator& tube = chain.Add("Corruption");
    SetText(tube, "Shader", folder.File("absent.hlsl"));
    Operator& proc = chain.Add("ProcMesh");
    SetText(proc, "VSGSPS Filepath", broken);
    SetText(proc, "CS Filepath", "data/shaders/procmesh_example_cs.hlsl");
    // Runs two frames so each failed build is also hit again after the first failure.
    for (int frame = 0; frame < 2; ++frame)
        for (Operator* op : {&grass, &tube, &proc}) Evaluate(*op, 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 0u);
    // A cube still draws into the same context, which shows the failures left it usable.
    Evaluate(chain.Add("Cube"), 0.0f, ctx);
    EXPECT_EQ(ctx.lists.gbufferDraws, 1u);
}
