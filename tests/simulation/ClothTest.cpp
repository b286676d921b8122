/*
 * Tests the Cloth operator on the G-buffer fixture. It covers catalog registration and the
 * thread-group grid, a plane hanging at rest, collisions with sphere records, linked colliders and
 * attractors, and the mesh type with its fallback to the plane. It also covers frame-rate
 * independence, the cap on long frames, reset, non-finite inputs, a one-cell plane drawn into the
 * G-buffer and a rendered preview. Most tests start from Small, drive frames with Play and read
 * back two GPU buffers: the first part's rest positions and the position buffer Parity() selects.
 * Colliders and attractors arrive either as records pushed into the context before each frame or
 * as operators linked to the cloth's inputs.
 */
#include "deferred/GBufferFixture.h"

#include "PreviewImage.h"
#include <fstream>
#include <set>

#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "graph/FrameLists.h"
#include "graph/FrameLists.h"
#include "scene/SceneTestSupport.h"
#include "simulation/ClothOp.h"

namespace {

struct Vertex {
    float p[3], n[3], t[3], uv[2];
};
// The read-back splits the buffer into 44-byte vertices of eleven floats, so this layout must
// match the GPU vertex exactly.
static_assert(sizeof(Vertex) == 44);

void SetFloat(Operator& op, const char* name, float value) {
    Property* input = op.FindInput(name);
    ASSERT_TRUE(input) << name;
    static_cast<Float*>(input->function->GetValue())->value = value;
}

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class Cloth : public GBufferTest {
protected:
    // A 4 x 4 cloth of 12 x 12 cells hanging from two corners at the origin.
    std::unique_ptr<Operator> Small() {
        // Twelve divisions each way give 13 x 13 = 169 vertices, as the fallback test expects.
        auto cloth = OperatorRegistry::Create("Cloth");
        SetFloat(*cloth, "Plane W", 4.0f);
        SetFloat(*cloth, "Plane H", 4.0f);
        SetFloat(*cloth, "Plane W Divisions", 12.0f);
        SetFloat(*cloth, "Plane H Divisions", 12.0f);
        return cloth;
    }
    ClothOp::ClothFunction& Function(Operator& cloth) {
        return *static_cast<ClothOp::ClothFunction*>(cloth.outputs[0].function.get());
    }
    std::vector<Vertex> Positions(Operator& cloth) {
        ClothOp::ClothFunction& f = Function(cloth);
        return ReadBackBuffer<Vertex>(*f.Parts()[0].positions[f.Parity()]);
    }
    std::vector<Vertex> Rest(Operator& cloth) { return ReadBackBuffer<Vertex>(*Function(cloth).Parts()[0].rest); }
    // Evaluates frames at fps from `from` for `seconds`; before each frame `before` runs.
    template <typename F>
    float Play(Operator& cloth, float from, float seconds, int fps, F before) {
        // The loop is inclusive, so 3 s at 60 fps means 181 evaluations, from `from` to `from` +
        // 3. The last time is returned so that a test can carry on from it.
        const int frames = int(std::lround(seconds * fps));
        float t = from;
        for (int frame = 0; frame <= frames; ++frame) {
            t = from + float(frame) / float(fps);
            before();
            cloth.outputs[0].Evaluate(t, ctx);
        }
        return t;
    }
    float Play(Operator& cloth, float from, float seconds, int fps) {
        return Play(cloth, from, seconds, fps, [] {});
    }
    // The longest grid edge relative to its rest length.
    static float MaxStretch(const std::vector<Vertex>& now, const std::vector<Vertex>& rest, uint32_t columns) {
        // Assumes row-major vertices with `columns` per row: each vertex is compared with its
        // right neighbour and with the one below.
        float worst = 0.0f;
        for (size_t i = 0; i < now.size(); ++i) {
            for (size_t j : {i + 1, i + columns}) {
                // Skips the last vertex of a row, whose i + 1 is the first vertex of the next row;
                // with 13 columns, i = 12 is not paired with 13.
                if (j >= now.size() || (j == i + 1 && (i + 1) % columns == 0)) continue;
                worst = std::max(worst, Distance(now[i].p, now[j].p) / Distance(rest[i].p, rest[j].p));
            }
        }
        return worst;
    }
};

TEST(ClothTypes, RegisteredWithTheCatalogAndGroupCounts) {
    auto cloth = OperatorRegistry::Create("Cloth");
    ASSERT_TRUE(cloth);
    EXPECT_EQ(ClassNameOf(typeid(*cloth)), FindOperatorType("Cloth")->className);
    EXPECT_EQ(cloth->category, OperatorCategory::Geometry);
    // Pins the input count and two input positions, so adding or reordering inputs fails here.
    ASSERT_EQ(cloth->inputs.size(), 38u);
    EXPECT_EQ(cloth->inputs[22].name, "Steps Per Second");
    EXPECT_EQ(cloth->inputs[37].name, "CollisionThreshold");
    using F = ClothOp::ClothFunction;
    // The grid used for a given vertex count; even 256 cubed vertices must keep each dimension at
    // 64 or below.
    EXPECT_EQ(F::ThreadGroups(1), (std::array<uint32_t, 2>{2, 2}));
    EXPECT_EQ(F::ThreadGroups(63 * 63), (std::array<uint32_t, 2>{4, 4}));
    EXPECT_EQ(F::ThreadGroups(5000), (std::array<uint32_t, 2>{8, 4}));
    const auto large = F::ThreadGroups(256u * 256u * 256u);
    EXPECT_LE(large[0], 64u);
    EXPECT_LE(large[1], 64u);
}

TEST_F(Cloth, HangsFromItsCornersAndComesToRestWithBoundedStretch) {
    auto cloth = Small();
    // Three seconds at 60 fps, then one more frame; the motion over that single frame shows
    // whether the cloth has settled.
    const float end = Play(*cloth, 0.0f, 3.0f, 60);
    const auto rest = Rest(*cloth);
    const auto before = Positions(*cloth);
    cloth->outputs[0].Evaluate(end + 1.0f / 60.0f, ctx);
    const auto after = Positions(*cloth);
    const uint32_t columns = Function(*cloth).Parts()[0].columns;
    // Ten steps for one 1/60 s frame.
    EXPECT_EQ(Function(*cloth).LastStepCount(), 10u);

    float lowest = 0.0f, motion = 0.0f;
    for (size_t i = 0; i < after.size(); ++i) {
        lowest = std::min(lowest, after[i].p[1]);
        motion = std::max(motion, Distance(before[i].p, after[i].p));
        for (float c : after[i].p) ASSERT_TRUE(std::isfinite(c));
    }
    EXPECT_LT(lowest, -2.0f);   // it hangs down
    EXPECT_LT(motion, 0.01f);   // and is at rest
    // No grid edge may be more than 12 percent longer than its rest length.
    EXPECT_LE(MaxStretch(after, rest, columns), 1.12f);
    // Vertex 0 and vertex columns - 1 are the two ends of the first row, the pinned corners.
    EXPECT_LT(Distance(after[0].p, rest[0].p), 1e-5f);                      // pinned corners stay
    EXPECT_LT(Distance(after[columns - 1].p, rest[columns - 1].p), 1e-5f);
    // Normals are unit length and the hanging part faces sideways, not up.
    const Vertex& middle = after[after.size() / 2];
    EXPECT_NEAR(std::sqrt(middle.n[0] * middle.n[0] + middle.n[1] * middle.n[1] + middle.n[2] * middle.n[2]), 1.0f, 1e-3f);
    EXPECT_LT(std::abs(middle.n[1]), 0.7f);
}

TEST_F(Cloth, NeverPassesThroughASphereColliderOrTheGround) {
    auto cloth = Small();
    SetFloat(*cloth, "Collide With Ground", 1.0f);
    SetFloat(*cloth, "Ground.Y", -2.5f);
    const float centre[3] = {0.0f, -1.2f, 0.3f};
    const float radius = 0.8f;
    // A new sphere record is pushed before every frame.
    Play(*cloth, 0.0f, 2.0f, 60, [&] {
        ColliderRecord sphere;
        sphere.position = {centre[0], centre[1], centre[2]};
        sphere.radius = radius;
        ctx.lists.colliders.push_back(sphere);
    });
    EXPECT_TRUE(ctx.lists.colliders.empty());  // the cloth consumed the frame's records
    float nearest = 1e9f, lowest = 1e9f;
    for (const Vertex& v : Positions(*cloth)) {
        nearest = std::min(nearest, Distance(v.p, centre));
        lowest = std::min(lowest, v.p[1]);
    }
    // No vertex may be inside the sphere by more than 1e-3, one must be within 0.2 of its surface,
    // and none may be below the ground.
    EXPECT_GE(nearest, radius - 1e-3f);
    EXPECT_LT(nearest, radius + 0.2f);  // it drapes over the sphere
    EXPECT_GE(lowest, -2.5f - 1e-3f);
}

// Every connection of the multi-connection inputs acts: two spheres each hold up their own side
// of the falling cloth, three attractors each lift their own patch of a weightless one.
TEST_F(Cloth, EveryConnectedColliderAndAttractorActs) {
    Chain chain;
    auto cloth = Small();
    // Two spheres sit on either side of the centre under the falling cloth; both are linked, in
    // turn, to the one Colliders input.
    const Vector3 centres[2] = {{-1.0f, -1.2f, 0.3f}, {1.0f, -1.2f, 0.3f}};
    const float radius = 0.6f;
    for (const Vector3& c : centres) {
        Operator& sphere = chain.Add("Collider");
        Set(sphere, "Position.x", c.x);
        Set(sphere, "Position.y", c.y);
        Set(sphere, "Position.z", c.z);
        Set(sphere, "Radius", radius);
        chain.Link(sphere, *cloth, "Colliders");
    }
    Play(*cloth, 0.0f, 2.0f, 60);
    const auto draped = Positions(*cloth);
    for (const Vector3& c : centres) {
        const float at[3] = {c.x, c.y, c.z};
        float nearest = 1e9f;
        for (const Vertex& v : draped) nearest = std::min(nearest, Distance(v.p, at));
        // Each sphere on its own must hold the cloth at its surface, so the second connection is
        // not lost behind the first.
        EXPECT_GE(nearest, radius - 1e-3f) << c.x;
        EXPECT_LT(nearest, radius + 0.2f) << c.x;
    }

    auto flat = Small();
    // Without gravity the plane stays at its rest height unless something pulls it.
    SetFloat(*flat, "Gravity.Y", 0.0f);
    // Three pulls, 0.6 above the plane on different sides, each with radius 1 and power 200, all
    // linked to the one Attractors input.
    const Vector3 pulls[3] = {{-1.2f, 0.6f, 0.0f}, {0.0f, 0.6f, 1.2f}, {1.2f, 0.6f, 0.0f}};
    for (const Vector3& p : pulls) {
        Operator& attractor = chain.Add("Attractor");
        Set(attractor, "Position.x", p.x);
        Set(attractor, "Position.y", p.y);
        Set(attractor, "Position.z", p.z);
        Set(attractor, "Radius", 1.0f);
        Set(attractor, "Power", 200.0f);
        chain.Link(attractor, *flat, "Attractors");
    }
    Play(*flat, 0.0f, 0.5f, 60);
    const auto lifted = Positions(*flat);
    const auto rest = Rest(*flat);
    for (const Vector3& p : pulls) {
        float highest = -1e9f;
        for (size_t i = 0; i < lifted.size(); ++i)
            if (std::hypot(rest[i].p[0] - p.x, rest[i].p[2] - p.z) < 0.4f) highest = std::max(highest, lifted[i].p[1]);
        EXPECT_GT(highest, 0.2f) << p.x << "," << p.z;
    }
    // Linked attractors leave no records behind in the context's list.
    EXPECT_TRUE(ctx.lists.attractors.empty());
}

// The "Mesh" type simulates the file's mesh with a spring along each edge; without a usable file
// it falls back to the plane.
TEST_F(Cloth, MeshTypeSimulatesTheMeshAlongItsEdgesOrFallsBackToThePlane) {
    const std::string path = std::string(QUOLM_BINARY_DIR) + "/cloth_type_mesh.obj";
    // A square of two triangles in the x-z plane, bent down along its diagonal (one normal, so
    // the importer keeps its four vertices); the corners as
    // imported into the engine's left-handed space (z mirrored).
    const float corners[4][3] = {{-1, 0, 1}, {1, 0, 1}, {1, -0.5f, -1}, {-1, 0, -1}};
    // Every face corner uses normal 1. Faces 1 3 2 and 1 4 3 share the edge from vertex 1 to
    // vertex 3, the bent diagonal.
    std::ofstream(path) << "v -1 0 -1\nv 1 0 -1\nv 1 -0.5 1\nv -1 0 1\nvn 0 1 0\nf 1//1 3//1 2//1\nf 1//1 4//1 3//1\n";
    auto cloth = Small();
    // Mesh Type 1 selects the mesh simulation, which reads the file named by the Mesh path text
    // input.
    SetFloat(*cloth, "Mesh Type", 1.0f);
    static_cast<Text*>(cloth->FindInput("Mesh path")->function->GetValue())->value = path;
    Play(*cloth, 0.0f, 0.2f, 60);
    // The mesh simulation is reached through the cloth's function, and the plane's own parts stay
    // empty.
    const ClothMeshOp::ClothMeshFunction* mesh = Function(*cloth).MeshCloth();
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->Parts().size(), 1u);
    const ClothMeshOp::MeshClothPart& part = mesh->Parts()[0];
    ASSERT_EQ(part.vertexCount, 4u);
    EXPECT_TRUE(Function(*cloth).Parts().empty());  // no plane besides
    const auto rest = ReadBackBuffer<Vertex>(*part.rest);
    // Two entries per vertex: ranges[2v] is the first index into neighbours, and ranges[2v + 1] is
    // the number of v's neighbours.
    const auto ranges = ReadBackBuffer<uint32_t>(*part.neighbourRanges);
    const auto neighbours = ReadBackBuffer<uint32_t>(*part.neighbours);
    // Maps a buffer vertex to its corner by rest position, since the buffer order need not follow
    // the file.
    auto corner = [&](uint32_t v) {
        for (int c = 0; c < 4; ++c)
            if (Distance(rest[v].p, corners[c]) < 1e-5f) return c;
        return -1;
    };
    std::set<std::pair<int, int>> springs;
    for (uint32_t v = 0; v < 4; ++v)
        for (uint32_t k = 0; k < ranges[v * 2 + 1]; ++k) {
            const int a = corner(v), b = corner(neighbours[ranges[v * 2] + k]);
            // Each edge is seen from both ends; ordering the pair and collecting pairs in a set
            // counts it once.
            springs.insert({std::min(a, b), std::max(a, b)});
        }
    // The four sides plus the shared diagonal between corners 0 and 2; the other diagonal, from 1
    // to 3, has no spring.
    EXPECT_EQ(springs, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {2, 3}}));
    float lowest = 0.0f;
    for (const Vertex& v : ReadBackBuffer<Vertex>(*part.positions[mesh->Parity()])) lowest = std::min(lowest, v.p[1]);
    // The lowest corner starts at -0.5, so ending below -0.6 after 0.2 s shows the mesh moved.
    EXPECT_LT(lowest, -0.6f);  // it falls

    // A missing file and a damaged one: the plane, and the frame goes on.
    const std::string damaged = std::string(QUOLM_BINARY_DIR) + "/cloth_type_damaged.obj";
    // Points with only two coordinates, faces naming vertices that do not exist, and binary bytes.
    std::ofstream(damaged) << "v 1 2\nf 7 8 9\n\x01\x02garbage";
    for (const std::string& bad : {std::string("data/meshes/missing-cloth.obj"), damaged}) {
        auto fallback = Small();
        SetFloat(*fallback, "Mesh Type", 1.0f);
        static_cast<Text*>(fallback->FindInput("Mesh path")->function->GetValue())->value = bad;
        Play(*fallback, 0.0f, 0.1f, 60);
        ASSERT_EQ(Function(*fallback).Parts().size(), 1u) << bad;
        // Each bad path falls back to the 13 x 13 plane of Small and still simulates.
        EXPECT_EQ(Function(*fallback).Parts()[0].vertexCount, 13u * 13u) << bad;
        EXPECT_GT(Function(*fallback).LastStepCount(), 0u) << bad;
    }
}

TEST_F(Cloth, SameShapeAtAnyFrameRateAndStallsAreCapped) {
    std::vector<std::vector<Vertex>> shapes;
    // Half a second at each rate ends at t = 0.5, after 15, 30 and 72 frames following the first.
    for (int fps : {30, 60, 144}) {
        auto cloth = Small();
        Play(*cloth, 0.0f, 0.5f, fps);
        shapes.push_back(Positions(*cloth));
    }
    for (size_t s = 1; s < shapes.size(); ++s) {
        float worst = 0.0f;
        for (size_t i = 0; i < shapes[0].size(); ++i) worst = std::max(worst, Distance(shapes[0][i].p, shapes[s][i].p));
        // Every vertex must be within 0.05 of where it ends in the 30 fps run.
        EXPECT_LT(worst, 0.05f) << "frame rate " << s;
    }
    auto cloth = Small();
    cloth->outputs[0].Evaluate(0.0f, ctx);
    cloth->outputs[0].Evaluate(2.0f, ctx);  // a 2-second frame counts as 0.1 s
    // Sixty steps for the capped 0.1 s agrees with the ten steps per 1/60 s frame in the hanging
    // test.
    EXPECT_EQ(Function(*cloth).LastStepCount(), 60u);
}

TEST_F(Cloth, ResetReturnsToTheStartAndBadInputStaysFinite) {
    auto cloth = Small();
    // NaN gravity, infinite stretch and a negative step rate must not make any position
    // non-finite.
    SetFloat(*cloth, "Gravity.Y", std::numeric_limits<float>::quiet_NaN());
    SetFloat(*cloth, "Stretch", std::numeric_limits<float>::infinity());
    SetFloat(*cloth, "Steps Per Second", -5.0f);
    Play(*cloth, 0.0f, 0.2f, 60);
    for (const Vertex& v : Positions(*cloth))
        for (float c : v.p) ASSERT_TRUE(std::isfinite(c));

    SetFloat(*cloth, "Gravity.Y", -100.0f);
    SetFloat(*cloth, "Stretch", 15000.0f);
    SetFloat(*cloth, "Steps Per Second", 600.0f);
    // Strong but valid settings run from 0.3 s for half a second. The last vertex is the far
    // corner of the last row, which is not pinned, so it must move more than 0.5 from rest.
    const float t = Play(*cloth, 0.3f, 0.5f, 60);
    const auto rest = Rest(*cloth);
    EXPECT_GT(Distance(Positions(*cloth)[rest.size() - 1].p, rest[rest.size() - 1].p), 0.5f);
    // Reset stays set, so both following frames must find every vertex at rest.
    SetFloat(*cloth, "Reset", 1.0f);
    for (int frame = 1; frame <= 2; ++frame) {  // reset held: the cloth stays at its start
        cloth->outputs[0].Evaluate(t + frame / 60.0f, ctx);
        const auto now = Positions(*cloth);
        for (size_t i = 0; i < now.size(); ++i) ASSERT_LT(Distance(now[i].p, rest[i].p), 1e-6f);
    }
}

TEST_F(Cloth, ZeroDivisionsGiveOneCellAndTheClothDrawsWithItsShadow) {
    auto cloth = OperatorRegistry::Create("Cloth");
    // Zero width divisions give one cell across, which is two vertices; three height divisions
    // give four rows, so 2 x 4 = 8 vertices.
    SetFloat(*cloth, "Plane W Divisions", 0.0f);
    SetFloat(*cloth, "Plane H Divisions", 3.0f);
    // Update 0 gives zero steps, so the draw shows the starting shape.
    SetFloat(*cloth, "Update", 0.0f);
    SetFloat(*cloth, "PlaneN.Y", 0.0f);
    SetFloat(*cloth, "PlaneN.Z", -1.0f);  // facing the camera
    SetFloat(*cloth, "Plane W", 2.0f);
    SetFloat(*cloth, "Plane H", 2.0f);
    ctx.lists.shadowCasters.clear();
    cloth->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(Function(*cloth).Parts()[0].vertexCount, 2u * 4u);
    EXPECT_EQ(Function(*cloth).LastStepCount(), 0u);
    ASSERT_EQ(ctx.lists.shadowCasters.size(), 1u);
    EXPECT_EQ(ctx.lists.shadowCasters[0].kind, ShadowCasterKind::Cloth);
    // At pixel (32, 16), the normal target's alpha channel holds the depth and its z channel the
    // normal's z. Pixel (1, 1) keeps a depth of 65000 or more, the value this file treats as
    // uncovered.
    const Texel centre = At(Target(GBufferSet::kNormal), 32, 16);
    EXPECT_NEAR(centre[3], 3.0f, 0.01f);     // the plane at depth 3
    EXPECT_NEAR(centre[2], -1.0f, 0.01f);    // facing the camera
    EXPECT_GE(At(Target(GBufferSet::kNormal), 1, 1)[3], 65000.0f);
}

TEST_F(Cloth, PreviewOfAClothDrapedOverASphere) {
    constexpr uint32_t W = 160, H = 90;
    ctx.region = {0, 0, int32_t(W), int32_t(H)};
    // Begins the chain with the 160 x 90 region. The previous camera equals the camera, so the
    // view does not move between frames.
    BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
    ctx.camera.projection = Matrix4::Perspective(60.0f, float(W) / float(H), 0.1f, 100.0f);
    ctx.camera.camera = Matrix4::FromBasis({1, 0, 0}, {0, 0.94f, 0.342f}, {0, -0.342f, 0.94f}, {0, 0.2f, -4.6f});
    ctx.camera.previousCamera = ctx.camera.camera;
    auto cloth = OperatorRegistry::Create("Cloth");
    SetFloat(*cloth, "Plane W", 4.0f);
    SetFloat(*cloth, "Plane H", 4.0f);
    SetFloat(*cloth, "Plane W Divisions", 24.0f);
    SetFloat(*cloth, "Plane H Divisions", 24.0f);
    SetFloat(*cloth, "Collide With Ground", 1.0f);
    SetFloat(*cloth, "Ground.Y", -3.0f);
    ctx.material.baseColor[0] = 0.7f;
    ctx.material.baseColor[1] = 0.25f;
    ctx.material.baseColor[2] = 0.2f;
    float t = 0.0f;
    // 91 frames at 60 fps, from 0 to 1.5 s, with the sphere record pushed before each frame.
    for (int frame = 0; frame <= 90; ++frame) {
        t = frame / 60.0f;
        // Before the last frame the chain is begun again and the same base colour is written
        // again, so that frame's draw goes into a freshly begun chain.
        if (frame == 90) {
            BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
            ctx.material.baseColor[0] = 0.7f;
            ctx.material.baseColor[1] = 0.25f;
            ctx.material.baseColor[2] = 0.2f;
        }
        ColliderRecord sphere;
        sphere.position = {0.0f, -1.5f, 0.4f};
        sphere.radius = 0.9f;
        ctx.lists.colliders.push_back(sphere);
        cloth->outputs[0].Evaluate(t, ctx);
    }
    // Reads a target back as 16-bit half floats, two bytes each, and widens them to float.
    auto floats = [&](int index) {
        std::vector<uint8_t> bytes = ReadBack(Target(index));
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t h;
            std::memcpy(&h, &bytes[i * 2], 2);
            values[i] = HalfToFloat(h);
        }
        return values;
    };
    const auto normal = floats(GBufferSet::kNormal);
    size_t covered = 0;
    // Each pixel has four channels, and a pixel counts as covered where the normal target's depth
    // channel is below 65000. More than a fifteenth of the 14400 pixels must be covered.
    for (size_t i = 0; i < size_t(W) * H; ++i) covered += normal[i * 4 + 3] < 65000.0f;
    EXPECT_GT(covered, size_t(W) * H / 15);
    // Shades the albedo, normal and emissive targets into RGB and writes the picture to the build
    // directory.
    const auto rgb = LitPreview(floats(GBufferSet::kAlbedo), normal, floats(GBufferSet::kEmissive), size_t(W) * H);
    EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/cloth_preview.png", W, H, rgb));
}

}  // namespace
