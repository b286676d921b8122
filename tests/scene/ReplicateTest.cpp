/*
 * Tests the Replicate operator by linking a probe into its InScene input. The probe records the
 * world transform, previous world transform and time of each copy it is drawn with. It covers
 * ring, disc and seeded random layouts, the Wrap and SizeRandom inputs, and degenerate counts and
 * radii. Last, it computes a layout directly from a ReplicateLayout without a chain.
 */
#include <cmath>

#include "SceneTestSupport.h"
#include "scene/ReplicateOperator.h"

namespace {

struct Replicated {
    Chain chain;
    // Members initialize in declaration order, so chain exists before replicate and probe are
    // added to it.
    Operator& replicate = chain.Add("Replicate");
    ProbeOp& probe = chain.Probe();
    Replicated() { chain.Link(probe, replicate, "InScene"); }
    // Returns the probe's own vector, which the next Run clears. Callers that compare runs take
    // copies (auto, not auto&).
    const std::vector<ProbeOp::Visit>& Run(RenderContext ctx = FreshContext()) {
        probe.visits.clear();
        Evaluate(replicate, 4.0f, ctx);
        return probe.visits;
    }
};

}  // namespace

TEST(Replicate, RingFacesOutwardsOrAlongZ) {
    Replicated r;
    Set(r.replicate, "Count", 4.0f);
    Set(r.replicate, "Radius", 2.0f);
    RenderContext ctx = FreshContext();
    ctx.worldTransform = Matrix4::Translation({0, 10, 0});
    ctx.previousWorldTransform = Matrix4::Translation({0, 20, 0});
    const auto& visits = r.Run(ctx);
    ASSERT_EQ(visits.size(), 4u);
    const float x[] = {2, 0, -2, 0}, z[] = {0, 2, 0, -2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(visits[i].time, 4.0f);
        // The parent translation is added to each ring position. The previous transform gets its
        // own parent offset of 20, not 10.
        EXPECT_VEC(RowVector(visits[i].world, 3), x[i], 10, z[i]);
        EXPECT_VEC(RowVector(visits[i].previousWorld, 3), x[i], 20, z[i]);
        // Forward points away from the centre, up stays +Y.
        EXPECT_VEC(RowVector(visits[i].world, 2), x[i] / 2, 0, z[i] / 2);
        EXPECT_VEC(RowVector(visits[i].world, 1), 0, 1, 0);
    }
    // With forward +X and up +Y, the first copy's X row is (0, 0, -1).
    EXPECT_VEC(RowVector(visits[0].world, 0), 0, 0, -1);

    Set(r.replicate, "Orientation", 1.0f);
    for (const auto& v : r.Run()) {
        // Orientation 1 keeps every copy aligned with the world axes.
        EXPECT_VEC(RowVector(v.world, 0), 1, 0, 0);
        EXPECT_VEC(RowVector(v.world, 2), 0, 0, 1);
    }
}

TEST(Replicate, RandomLayoutsComeFromTheSeed) {
    Replicated r;
    Set(r.replicate, "Count", 5.0f);
    Set(r.replicate, "Radius", 10.0f);
    Set(r.replicate, "Mode", 2.0f);
    const auto disc = r.Run();
    ASSERT_EQ(disc.size(), 5u);
    // The first draw of a Mersenne Twister seeded with 0 is 2357136044; its top 24 bits over
    // 2^24 give u1 = 0.54881346, so z = 10 * (2 u1 - 1).
    EXPECT_NEAR(disc[0].world.m[3][2], 0.97626925f, 1e-5f);
    for (const auto& v : disc) {
        // Disc mode keeps every copy at y = 0 and within the radius on X and Z.
        EXPECT_EQ(v.world.m[3][1], 0.0f);
        EXPECT_LE(std::fabs(v.world.m[3][0]), 10.0f);
        EXPECT_LE(std::fabs(v.world.m[3][2]), 10.0f);
    }

    Set(r.replicate, "Mode", 1.0f);
    Set(r.replicate, "Seed", 7.0f);
    Set(r.replicate, "RotateRandom.Y", 180.0f);
    Set(r.replicate, "OffsetRandom.X", 1.0f);
    const auto first = r.Run();
    const auto again = r.Run();
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(again.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The same seed gives an identical layout on a second run.
        EXPECT_EQ(first[i].world, again[i].world);
        const Vector3 p = RowVector(first[i].world, 3);
        // The extra 0.5 on X leaves room for the random X offset of 1.
        EXPECT_LE(std::fabs(p.x), 10.5f);
        EXPECT_LE(std::fabs(p.y), 10.0f);
        EXPECT_LE(std::fabs(p.z), 10.0f);
    }
    Set(r.replicate, "Seed", 8.0f);
    EXPECT_NE(r.Run()[0].world, first[0].world);
}

TEST(Replicate, SizeWrapAndDegenerateLayouts) {
    Replicated r;
    Set(r.replicate, "Count", 0.5f);
    // A count of 0.5 truncates to zero copies.
    EXPECT_TRUE(r.Run().empty());

    Set(r.replicate, "Count", 2.0f);
    Set(r.replicate, "Radius", 3.0f);
    Set(r.replicate, "Wrap", 2.0f);
    Set(r.replicate, "SizeRandom", 1.0f);
    Set(r.replicate, "Orientation", 1.0f);
    const auto wrapped = r.Run();
    ASSERT_EQ(wrapped.size(), 2u);
    // fmod(3, 2) = 1 and fmod(-3, 2) = -1.
    EXPECT_NEAR(wrapped[0].world.m[3][0], 1.0f, 1e-5f);
    EXPECT_NEAR(wrapped[1].world.m[3][0], -1.0f, 1e-5f);
    for (const auto& v : wrapped) {
        const float size = Length(RowVector(v.world, 0));
        EXPECT_GE(size, 1.0f);
        EXPECT_LT(size, 2.0f);
        // The size is applied equally to the X and Y rows, and with SizeRandom 1 it lies in [1,
        // 2).
        EXPECT_FLOAT_EQ(Length(RowVector(v.world, 1)), size);
    }

    // Every copy at the centre: no outward direction, still a sound basis.
    Set(r.replicate, "Radius", 0.0f);
    Set(r.replicate, "Orientation", 0.0f);
    Set(r.replicate, "Wrap", 0.0f);
    Set(r.replicate, "SizeRandom", -1.0f);
    for (const auto& v : r.Run()) {
        // At radius 0 every copy is expected to be exactly the identity, including its scale with
        // SizeRandom -1.
        EXPECT_EQ(v.world, Matrix4::Identity());
    }

    // The fixed offset moves a centred copy; layouts can be computed without a chain.
    std::vector<Matrix4> transforms;
    ReplicateLayout centred;
    centred.mode = 1;
    centred.radius = 0.0f;
    centred.offset = {0, 3, 0};
    ReplicateTransforms(centred, transforms);
    // With the default count a single transform results, moved only by the fixed offset.
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0], Matrix4::Translation({0, 3, 0}));
}
