/*
 * Tests the ClothMesh operator: its catalog registration and input order, a cube loaded from an
 * OBJ file falling onto a ground plane, centre connections holding the cube up, and a missing
 * file. The fixture supplies the context and GPU read-back. The helpers cast the operator's first
 * output function to ClothMeshFunction and read back two buffers of its first part: the rest
 * buffer and the position buffer that Parity() selects.
 */
#include "deferred/GBufferFixture.h"

#include <fstream>

#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "graph/FrameLists.h"
#include "simulation/ClothMeshOp.h"

namespace {

struct Vertex {
    // Eleven floats per vertex, in the layout the read-back buffers hold; the tests use only p.
    float p[3], n[3], t[3], uv[2];
};

void SetFloat(Operator& op, const char* name, float value) {
    Property* input = op.FindInput(name);
    ASSERT_TRUE(input) << name;
    static_cast<Float*>(input->function->GetValue())->value = value;
}
void SetText(Operator& op, const char* name, const std::string& value) {
    static_cast<Text*>(op.FindInput(name)->function->GetValue())->value = value;
}

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// A unit cube around the origin, two triangles a face.
std::string CubeFile() {
    // The file is rewritten into the build directory on every call. OBJ face indices are 1-based;
    // the file has eight corners and twelve triangles.
    const std::string path = std::string(QUOLM_BINARY_DIR) + "/cloth_mesh_cube.obj";
    std::ofstream(path) << "v -0.5 -0.5 -0.5\nv 0.5 -0.5 -0.5\nv 0.5 0.5 -0.5\nv -0.5 0.5 -0.5\n"
                           "v -0.5 -0.5 0.5\nv 0.5 -0.5 0.5\nv 0.5 0.5 0.5\nv -0.5 0.5 0.5\n"
                           "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                           "f 4 7 3\nf 4 8 7\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n";
    return path;
}

class ClothMesh : public GBufferTest {
protected:
    ClothMeshOp::ClothMeshFunction& Function(Operator& op) {
        return *static_cast<ClothMeshOp::ClothMeshFunction*>(op.outputs[0].function.get());
    }
    std::vector<Vertex> Positions(Operator& op) {
        auto& f = Function(op);
        return ReadBackBuffer<Vertex>(*f.Parts()[0].positions[f.Parity()]);
    }
    std::vector<Vertex> Rest(Operator& op) { return ReadBackBuffer<Vertex>(*Function(op).Parts()[0].rest); }
};

TEST(ClothMeshTypes, RegisteredWithTheCatalog) {
    auto op = OperatorRegistry::Create("ClothMesh");
    ASSERT_TRUE(op);
    EXPECT_EQ(ClassNameOf(typeid(*op)), FindOperatorType("ClothMesh")->className);
    EXPECT_EQ(op->category, OperatorCategory::Geometry);
    // Pins the input count and the positions of two inputs, so adding or reordering inputs fails
    // here.
    ASSERT_EQ(op->inputs.size(), 27u);
    EXPECT_EQ(op->inputs[7].name, "Aux Connections");
    EXPECT_EQ(op->inputs[11].name, "Steps Per Second");
}

TEST_F(ClothMesh, FallsOntoTheGroundWithBoundedStretchAndResets) {
    auto cloth = OperatorRegistry::Create("ClothMesh");
    SetText(*cloth, "Mesh path", CubeFile());
    SetFloat(*cloth, "Collide With Ground", 1.0f);
    SetFloat(*cloth, "Ground.Y", -1.5f);
    // Cleared first, so a non-empty list afterwards shows that the cloth added a shadow caster.
    ctx.lists.shadowCasters.clear();
    // Forty-six frames at 30 fps, from 0 to 1.5 s.
    for (int frame = 0; frame <= 45; ++frame) cloth->outputs[0].Evaluate(frame / 30.0f, ctx);
    ASSERT_FALSE(Function(*cloth).Parts().empty());
    EXPECT_EQ(Function(*cloth).LastStepCount(), 60u);
    EXPECT_FALSE(ctx.lists.shadowCasters.empty());
    const auto rest = Rest(*cloth);
    const auto now = Positions(*cloth);
    float lowest = 1e9f;
    for (const Vertex& v : now) {
        for (float c : v.p) ASSERT_TRUE(std::isfinite(c));
        lowest = std::min(lowest, v.p[1]);
    }
    EXPECT_GE(lowest, -1.5f - 1e-3f);  // on the ground, not through it
    // The lowest point must also have reached the ground, to within 0.05 of it.
    EXPECT_LT(lowest, -1.45f);
    // Checks every pair of vertices. Pairs that share a rest position must stay within 0.05 of
    // each other. Pairs at most 1.01 apart at rest, which are the cube's unit edges, may stretch
    // by at most 15 percent. Face diagonals, about 1.41 long, are not checked.
    for (size_t i = 0; i < now.size(); ++i)
        for (size_t j = i + 1; j < now.size(); ++j) {
            const float r = Distance(rest[i].p, rest[j].p);
            if (r < 1e-6f) EXPECT_LT(Distance(now[i].p, now[j].p), 0.05f);  // split copies stay together
            else if (r < 1.01f) EXPECT_LT(Distance(now[i].p, now[j].p), r * 1.15f);  // cube edges
        }

    // Setting Reset and evaluating once puts every vertex back on its rest position.
    SetFloat(*cloth, "Reset", 1.0f);
    cloth->outputs[0].Evaluate(2.0f, ctx);
    const auto after = Positions(*cloth);
    for (size_t i = 0; i < after.size(); ++i) EXPECT_LT(Distance(after[i].p, rest[i].p), 1e-6f);
}

TEST_F(ClothMesh, CentreConnectionsHoldTheMeshAroundItsPlace) {
    auto cloth = OperatorRegistry::Create("ClothMesh");
    SetText(*cloth, "Mesh path", CubeFile());
    // There is no ground collision here. The cube starts with its lowest point at -0.5 and must
    // end between -1 and -0.5 after one second at 30 fps.
    SetFloat(*cloth, "Aux Connections", 1.0f);
    for (int frame = 0; frame <= 30; ++frame) cloth->outputs[0].Evaluate(frame / 30.0f, ctx);
    float lowest = 1e9f;
    for (const Vertex& v : Positions(*cloth)) lowest = std::min(lowest, v.p[1]);
    EXPECT_GT(lowest, -1.0f);  // it sags but does not fall
    EXPECT_LT(lowest, -0.5f);
}

TEST_F(ClothMesh, AMeshThatFailsToLoadLeavesAnEmptyClothThatDrawsNothing) {
    auto cloth = OperatorRegistry::Create("ClothMesh");
    SetText(*cloth, "Mesh path", "data/meshes/missing-cloth.obj");
    // gbufferDraws is compared before and after, so an empty cloth must not count a draw.
    const uint32_t before = ctx.lists.gbufferDraws;
    for (int frame = 0; frame < 3; ++frame) cloth->outputs[0].Evaluate(frame / 60.0f, ctx);
    EXPECT_TRUE(Function(*cloth).Parts().empty());
    EXPECT_EQ(ctx.lists.gbufferDraws, before);
}

}  // namespace
