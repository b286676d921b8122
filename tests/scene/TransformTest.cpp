/*
 * Tests the scene operators Transform, Group and Repeat, and the attractor and collider records,
 * by building small chains with Chain, setting inputs with Set and evaluating the top operator on
 * a FreshContext. A ProbeOp at each leaf records the time and the current and previous world
 * transforms every time it is reached, so a test can read back what a child was evaluated with.
 * Inputs linked to a Time operator, or keyed in a loaded project, make the previous world differ.
 * The expected values show that the previous world is built from inputs taken a millisecond
 * earlier, while the child is still evaluated once, at the current time. Several tests also check
 * that the context's transforms are unchanged after evaluation.
 */
#include <cmath>

#include "SceneTestSupport.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "graph/FrameLists.h"

TEST(Transform, ScaleThenRotateThenTranslateAndNestedTransformsApplyInnerFirst) {
    Chain chain;
    Operator& outer = chain.Add("Transform");
    Operator& inner = chain.Add("Transform");
    ProbeOp& probe = chain.Probe();
    // Outer takes inner as its scene and inner takes the probe, so evaluating outer reaches the
    // probe through both; the expectations below show inner's transform is applied to points
    // first.
    chain.Link(inner, outer, "InScene");
    chain.Link(probe, inner, "InScene");
    Set(outer, "Position.X", 1.0f);
    Set(outer, "Position.Y", 2.0f);
    Set(outer, "Position.Z", 3.0f);
    // Rotation inputs are in degrees: 90 gives the quarter turns traced below.
    Set(outer, "Rotation.Y", 90.0f);
    Set(outer, "Scale.X", 2.0f);
    Set(outer, "Scale.Y", 2.0f);
    Set(outer, "Scale.Z", 2.0f);
    Set(inner, "Position.Y", 5.0f);
    Set(inner, "Rotation.Z", 90.0f);
    RenderContext ctx = FreshContext();
    Evaluate(outer, 0.0f, ctx);
    ASSERT_EQ(probe.visits.size(), 1u);
    const Matrix4& world = probe.visits[0].world;
    // (1, 0, 0): inner roll 90 -> (0, 1, 0), + (0, 5, 0) -> (0, 6, 0); outer scale 2 -> (0, 12, 0),
    // yaw 90 leaves it, + (1, 2, 3) -> (1, 14, 3).
    EXPECT_VEC(world.TransformPoint({1, 0, 0}), 1, 14, 3);
    // (0, 0, 1): inner -> (0, 5, 1); scale -> (0, 10, 2); yaw 90 turns +Z into +X -> (2, 10, 0);
    // + (1, 2, 3).
    EXPECT_VEC(world.TransformPoint({0, 0, 1}), 3, 12, 3);
    // No input depends on time, so the previous world built from the earlier inputs is the same
    // matrix.
    EXPECT_EQ(probe.visits[0].previousWorld, world);
    // Restored exactly.
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());
    EXPECT_EQ(ctx.previousWorldTransform, Matrix4::Identity());

    // Roll about Z first, then pitch about X, then yaw about Y.
    Set(inner, "Position.Y", 0.0f);
    // Inner is evaluated alone on the restored identity context. (1, 0, 0) rolls 90 about Z to (0,
    // 1, 0), then pitch 90 about X takes that to (0, 0, 1), and the zero yaw leaves it.
    // TransformVector ignores translation, so Position.Y does not matter here.
    Set(inner, "Rotation.Z", 90.0f);
    Set(inner, "Rotation.X", 90.0f);
    probe.visits.clear();
    Evaluate(inner, 0.0f, ctx);
    EXPECT_VEC(probe.visits[0].world.TransformVector({1, 0, 0}), 0, 0, 1);
}

TEST(Transform, PreviousWorldUsesTheInputsOneMillisecondEarlier) {
    Chain chain;
    Operator& transform = chain.Add("Transform");
    Operator& clock = chain.Add("Time");
    ProbeOp& probe = chain.Probe();
    chain.Link(probe, transform, "InScene");
    chain.Link(clock, transform, "Position.X");
    RenderContext ctx = FreshContext();
    // The incoming transforms stand for a parent. The transform multiplies onto each one
    // separately, so current and previous keep their own parent translations, 10 and 20 on Y.
    ctx.worldTransform = Matrix4::Translation({0, 10, 0});
    ctx.previousWorldTransform = Matrix4::Translation({0, 20, 0});
    Evaluate(transform, 2.0f, ctx);
    ASSERT_EQ(probe.visits.size(), 1u);
    // The probe is reached once, at the current time; only the previous matrix uses the earlier
    // clock value.
    EXPECT_EQ(probe.visits[0].time, 2.0f);
    // Row 3 holds the translation. The clock gives X = 2 now and 1.999 a millisecond earlier,
    // alongside the parent's Y of 10 and 20.
    EXPECT_VEC(RowVector(probe.visits[0].world, 3), 2, 10, 0);
    EXPECT_VEC(RowVector(probe.visits[0].previousWorld, 3), 1.999f, 20, 0);
    // Both incoming transforms are put back after the child returns.
    EXPECT_EQ(ctx.worldTransform, Matrix4::Translation({0, 10, 0}));
    EXPECT_EQ(ctx.previousWorldTransform, Matrix4::Translation({0, 20, 0}));
}

TEST(Group, IndexChoosesConnectionsAndTimeOffsetShiftsBack) {
    Chain chain;
    Operator& group = chain.Add("Group");
    ProbeOp* probes[3];
    // Linked out of order; the ordering index decides.
    for (int i : {2, 0, 1}) {
        probes[i] = &chain.Probe();
        // The order argument becomes the connection's index in the group, so probes[i] ends up at
        // index i even though the probes are linked as 2, 0, 1.
        chain.Link(*probes[i], group, "InScene", i);
    }
    std::vector<float> order;
    // Clears earlier visits, sets the index, evaluates on a new context and returns the indices of
    // the probes that were reached, in index order.
    auto run = [&](float index, float time) {
        for (ProbeOp* p : probes) p->visits.clear();
        Set(group, "EvalIndex", index);
        RenderContext ctx = FreshContext();
        Evaluate(group, time, ctx);
        std::vector<int> visited;
        for (int i = 0; i < 3; ++i)
            if (!probes[i]->visits.empty()) visited.push_back(i);
        return visited;
    };
    // -1 selects every connection. Both 1 and 1.9 select index 1, so the index is truncated, not
    // rounded. 3 is out of range and reaches nothing. -0.5 truncates to 0 and selects only the
    // first connection.
    EXPECT_EQ(run(-1.0f, 0.0f), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(run(1.0f, 0.0f), (std::vector<int>{1}));
    EXPECT_EQ(run(1.9f, 0.0f), (std::vector<int>{1}));
    EXPECT_EQ(run(3.0f, 0.0f), (std::vector<int>{}));
    EXPECT_EQ(run(-0.5f, 0.0f), (std::vector<int>{0}));

    // The index is -1 again, so all three run; the offset is subtracted, so time 5 reaches each
    // child as 3.
    Set(group, "TimeOffset", 2.0f);
    run(-1.0f, 5.0f);
    for (ProbeOp* p : probes) {
        ASSERT_EQ(p->visits.size(), 1u);
        EXPECT_EQ(p->visits[0].time, 3.0f);
    }
}

TEST(Group, TransformedSiblingDoesNotAffectTheNextOne) {
    Chain chain;
    Operator& group = chain.Add("Group");
    Operator& transform = chain.Add("Transform");
    ProbeOp& moved = chain.Probe();
    ProbeOp& sibling = chain.Probe();
    chain.Link(transform, group, "InScene", 0);
    chain.Link(sibling, group, "InScene", 1);
    chain.Link(moved, transform, "InScene");
    Set(transform, "Position.X", 1.0f);
    Set(transform, "Rotation.Y", 33.0f);
    Set(transform, "Scale.Z", 3.0f);
    RenderContext ctx = FreshContext();
    // The start has both rotation and translation, so a group that reset the world to identity
    // between children, instead of restoring it, would fail.
    const Matrix4 start = Matrix4::RotationX(0.3f) * Matrix4::Translation({7, 0, 0});
    ctx.worldTransform = start;
    Evaluate(group, 0.0f, ctx);
    ASSERT_EQ(sibling.visits.size(), 1u);
    ASSERT_EQ(moved.visits.size(), 1u);
    EXPECT_NE(moved.visits[0].world, start);
    // The sibling, evaluated after the transformed child, gets the world as it was before that
    // child ran.
    EXPECT_EQ(sibling.visits[0].world, start);
    // Only the current world was set; the previous one from FreshContext is identity, and the
    // sibling sees it unchanged.
    EXPECT_EQ(sibling.visits[0].previousWorld, Matrix4::Identity());
}

TEST(Repeat, CopiesStepInSpaceScaleAndTime) {
    Chain chain;
    Operator& repeat = chain.Add("Repeat");
    ProbeOp& probe = chain.Probe();
    chain.Link(probe, repeat, "InScene");
    Set(repeat, "Count", 3.0f);
    Set(repeat, "Position.X", 1.0f);
    Set(repeat, "TimeOffset", 0.5f);
    RenderContext ctx = FreshContext();
    Evaluate(repeat, 10.0f, ctx);
    ASSERT_EQ(probe.visits.size(), 3u);
    // Copy i is evaluated at time 10 - 0.5 * (i + 1), so even the first copy is one step back.
    const float times[] = {9.5f, 9.0f, 8.5f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(probe.visits[i].time, times[i]);
        // Likewise the first copy is already moved one step: X = 1, 2, 3.
        EXPECT_VEC(RowVector(probe.visits[i].world, 3), float(i + 1), 0, 0);
        // With constant inputs, each copy's current and previous transforms are equal.
        EXPECT_EQ(probe.visits[i].previousWorld, probe.visits[i].world);
    }
    EXPECT_EQ(ctx.worldTransform, Matrix4::Identity());

    // Scale 2: copy i is scaled by 1 + i; rotation steps add up.
    probe.visits.clear();
    // Trace (1, 0, 0) through each copy. Copy 0 yaws 90 to (0, 0, -1) and scales by 2 to (0, 0,
    // -2). Copy 1 turns 180 and scales by 3 to (-3, 0, 0). Copy 2 turns 270 and scales by 4 to (0,
    // 0, 4). The scale grows by one step per copy, not by doubling.
    Set(repeat, "Position.X", 0.0f);
    Set(repeat, "Scale.X", 2.0f);
    Set(repeat, "Scale.Y", 2.0f);
    Set(repeat, "Scale.Z", 2.0f);
    Set(repeat, "Rotation.Y", 90.0f);
    Evaluate(repeat, 0.0f, ctx);
    ASSERT_EQ(probe.visits.size(), 3u);
    EXPECT_VEC(probe.visits[0].world.TransformVector({1, 0, 0}), 0, 0, -2);
    EXPECT_VEC(probe.visits[1].world.TransformVector({1, 0, 0}), -3, 0, 0);
    EXPECT_VEC(probe.visits[2].world.TransformVector({1, 0, 0}), 0, 0, 4);

    // A count below 1, zero or negative makes no copies; 0.9 shows that the count is truncated.
    for (float count : {0.9f, 0.0f, -3.0f}) {
        probe.visits.clear();
        Set(repeat, "Count", count);
        Evaluate(repeat, 0.0f, ctx);
        EXPECT_TRUE(probe.visits.empty()) << count;
    }
}

TEST(Repeat, PreviousCopiesFollowTheEarlierInputsAndHugeCountsAreCapped) {
    Chain chain;
    Operator& repeat = chain.Add("Repeat");
    Operator& clock = chain.Add("Time");
    ProbeOp& probe = chain.Probe();
    chain.Link(probe, repeat, "InScene");
    chain.Link(clock, repeat, "Position.Y");
    Set(repeat, "Count", 2.0f);
    RenderContext ctx = FreshContext();
    Evaluate(repeat, 1.0f, ctx);
    ASSERT_EQ(probe.visits.size(), 2u);
    // The clock sets Position.Y to 1, and the second copy takes two steps, so Y = 2. The previous
    // transform uses the clock at 0.999, giving 1.998.
    EXPECT_FLOAT_EQ(probe.visits[1].world.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(probe.visits[1].previousWorld.m[3][1], 1.998f);

    probe.visits.clear();
    // A count of two billion is cut to 100000 evaluations.
    Set(repeat, "Count", 2e9f);
    Evaluate(repeat, 1.0f, ctx);
    EXPECT_EQ(probe.visits.size(), 100000u);
}

TEST(FrameLists, AttractorAndColliderArePlacedByTheWorldTransform) {
    Chain chain;
    Operator& transform = chain.Add("Transform");
    Operator& group = chain.Add("Group");
    Operator& attractor = chain.Add("Attractor");
    Operator& fixed = chain.Add("Attractor");
    Operator& collider = chain.Add("Collider");
    Operator& clock = chain.Add("Time");
    // The transform owns the group, which holds two attractors and a collider at connection
    // indices 0, 1 and 2. The clock drives both the transform's X and the first attractor's Power.
    chain.Link(group, transform, "InScene");
    chain.Link(attractor, group, "InScene", 0);
    chain.Link(fixed, group, "InScene", 1);
    chain.Link(collider, group, "InScene", 2);
    Set(transform, "Position.Y", 5.0f);
    chain.Link(clock, transform, "Position.X");
    // World Position 1 keeps this attractor at its own Position, (0, 0, 2), untouched by the (t,
    // 5, 0) transform above it.
    Set(fixed, "World Position", 1.0f);
    Set(fixed, "Position.z", 2.0f);
    Set(attractor, "Radius", 3.0f);
    chain.Link(clock, attractor, "Power");
    // Type 1 selects the box shape.
    Set(collider, "Type", 1.0f);
    Set(collider, "Position.x", 1.0f);
    Set(collider, "World Position", 0.005f);  // not above 0.01: still placed

    RenderContext ctx = FreshContext();
    // At time 1 the transform is (1, 5, 0) now and (0.999, 5, 0) for the previous world. The
    // placed attractor sits at its local origin, so it takes exactly those positions, and its
    // Power follows the clock to 1 and 0.999.
    Evaluate(transform, 1.0f, ctx);
    ASSERT_EQ(ctx.lists.attractors.size(), 2u);
    const AttractorRecord& a = ctx.lists.attractors[0];
    EXPECT_VEC(a.position, 1, 5, 0);
    EXPECT_VEC(a.previousPosition, 0.999f, 5, 0);
    EXPECT_FLOAT_EQ(a.radius, 3.0f);
    EXPECT_FLOAT_EQ(a.power, 1.0f);
    EXPECT_FLOAT_EQ(a.previousPower, 0.999f);
    EXPECT_VEC(ctx.lists.attractors[1].position, 0, 0, 2);
    ASSERT_EQ(ctx.lists.colliders.size(), 1u);
    const ColliderRecord& c = ctx.lists.colliders[0];
    EXPECT_EQ(c.shape, ColliderShape::Box);
    // The collider's own (1, 0, 0) plus the (1, 5, 0) transform.
    EXPECT_VEC(c.position, 2, 5, 0);
    EXPECT_VEC(c.size, 5, 5, 5);
    EXPECT_FLOAT_EQ(c.radius, 10.0f);

    // A second evaluation appends; the reset between graph evaluations empties both lists.
    Set(collider, "World Position", 0.02f);
    // Records are appended: two more attractors make four. With World Position now above 0.01, the
    // second collider keeps its own (1, 0, 0).
    Evaluate(transform, 1.0f, ctx);
    EXPECT_EQ(ctx.lists.attractors.size(), 4u);
    EXPECT_VEC(ctx.lists.colliders[1].position, 1, 0, 0);
    ResetRenderContext(ctx);
    EXPECT_TRUE(ctx.lists.attractors.empty());
    EXPECT_TRUE(ctx.lists.colliders.empty());
}

TEST(Transform, AnimatedInputsAreEvaluatedAgainForThePreviousWorld) {
    Project project;
    std::string error;
    // The project holds one graph: an Attractor feeding a Transform. The Transform has a constant
    // Position.Z of 4 and a Position.X keyed linearly from 0 at time 0 to 20 at time 10. On
    // failure the error text is printed.
    ASSERT_TRUE(BuildProjectFromSource(R"({"graphs": [{"id": 1, "name": "g",
        "operators": [{"id": 2, "type": "Transform", "values": {"Position.Z": 4,
                          "Position.X": {"keys": [{"time": 0, "value": 0, "shape": "linear"},
                                                  {"time": 10, "value": 20, "shape": "linear"}]}}},
                      {"id": 3, "type": "Attractor"}],
        "connections": [{"source": 3, "output": "SceneOut", "target": 2, "input": "InScene"}]}], "tracks": []})",
                                       "inline", project, error))
        << error;
    RenderContext ctx = FreshContext();
    // At time 5 the key gives X = 10, so the attractor is at (10, 0, 4). A millisecond earlier the
    // key gives 9.998, so keyed values, not only linked operators, are taken again for the
    // previous world.
    Evaluate(*project.FindGraph(1)->FindOperator(2), 5.0f, ctx);
    ASSERT_EQ(ctx.lists.attractors.size(), 1u);
    EXPECT_VEC(ctx.lists.attractors[0].position, 10, 0, 4);
    EXPECT_VEC(ctx.lists.attractors[0].previousPosition, 9.998f, 0, 4);
    // Clears the records this evaluation appended to the context.
    ResetRenderContext(ctx);
}
