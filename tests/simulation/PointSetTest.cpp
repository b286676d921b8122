/*
 * Tests the point-set builders and their operators. The octree is checked against an independent
 * recursive subdivision, and the normal-distribution generator against sample statistics and
 * per-seed repeatability. The Octree and Generator operators are checked through their uploaded
 * GPU buffers and counters. Later fixtures hand the points to sprite and smoke renderers through
 * the "Renderer" input and read G-buffer texels back. Others drive the Generator's swirl and rings
 * shaders over time to check motion, containment and orbits. Operators are built by name through
 * OperatorRegistry, and inputs are set by writing into their Float values before each Evaluate.
 */
#include "deferred/GBufferFixture.h"

#include <cmath>
#include <random>

#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "simulation/PointSetOperators.h"

namespace {

// Writes into the input's Float value so the next Evaluate reads it; the static_cast assumes the
// input holds a Float. A failed ASSERT_TRUE returns only from this helper, so the calling test
// carries on.
void SetFloat(Operator& op, const char* name, float value) {
    Property* input = op.FindInput(name);
    ASSERT_TRUE(input) << name;
    static_cast<Float*>(input->function->GetValue())->value = value;
}

// The subdivision written out again, independently: leaves as (minimum corner, edge length),
// depth first, each child's draw taken from the parent's running engine and distribution.
struct Leaf {
    float x, y, z, edge;
};
struct Rng {
    std::mt19937 engine;
    std::normal_distribution<float> normal{0.5f, 0.5f};
};
// All eight draws are made before any recursion, and the generator is copied after each draw. Each
// child's subtree therefore continues from the engine state right after that child's own draw, not
// after its siblings' subtrees.
void Reference(float x, float y, float z, float edge, int levels, Rng rng, std::vector<Leaf>& leaves) {
    const float h = edge / 2;
    bool split[8];
    Rng copies[8];
    for (int i = 0; i < 8; ++i) {
        const float d = rng.normal(rng.engine);
        // A child becomes a leaf only when d >= 0.5 and levels < 4, so at levels 5 and 4 every
        // child splits. For example, at levels 3, d = 0.7 gives a leaf and d = 0.2 a split.
        split[i] = !(d >= 0.5f && levels < 4);
        copies[i] = rng;
    }
    for (int i = 0; i < 8; ++i) {
        // Bit 0 of i offsets x, bit 1 y and bit 2 z; i = 5 (binary 101) moves x and z by h and
        // leaves y.
        const float cx = x + (i & 1 ? h : 0), cy = y + (i & 2 ? h : 0), cz = z + (i & 4 ? h : 0);
        // With levels at 1 the children are leaves whatever their draw, so the smallest edge from
        // an 80-unit root with 5 levels is 80 / 2^5 = 2.5.
        if (split[i] && levels - 1 > 0)
            Reference(cx, cy, cz, h, levels - 1, copies[i], leaves);
        else
            leaves.push_back({cx, cy, cz, h});
    }
}

TEST(Octree, LeavesAndPointsMatchAnIndependentSubdivision) {
    for (uint32_t seed : {0u, 1u, 1234u}) {
        std::vector<Leaf> leaves;
        Rng rng{std::mt19937(seed)};
        Reference(-40, -40, -40, 80, 5, rng, leaves);
        const auto root = BuildOctree(seed);
        const auto centres = OctreePoints(*root, false);
        ASSERT_EQ(centres.size(), leaves.size()) << seed;
        // The top two levels always split: at least 64 leaves, at most 8^5.
        EXPECT_GE(centres.size(), 64u * 8u);
        // Only the first 50 leaves are compared field by field; the size check above already
        // covers all of them.
        for (size_t i = 0; i < std::min<size_t>(leaves.size(), 50); ++i) {
            const Leaf& l = leaves[i];
            EXPECT_FLOAT_EQ(centres[i].v[0], l.x + l.edge / 2) << seed << " " << i;
            EXPECT_FLOAT_EQ(centres[i].v[1], l.y + l.edge / 2);
            EXPECT_FLOAT_EQ(centres[i].v[2], l.z + l.edge / 2);
            // v[3] is half the cube's half-diagonal; for edge 2.5 that is 2.5 · 1.732 / 4 ≈ 1.083.
            EXPECT_NEAR(centres[i].v[3], l.edge * std::sqrt(3.0f) / 4, 1e-4f);
            EXPECT_EQ(centres[i].v[4], 0.0f);
        }
        const auto corners = OctreePoints(*root, true);
        ASSERT_EQ(corners.size(), leaves.size() * 8);
        EXPECT_FLOAT_EQ(corners[0].v[0], leaves[0].x);
        // Corner 1 is the leaf's minimum corner moved by one edge along x only.
        EXPECT_FLOAT_EQ(corners[1].v[0], leaves[0].x + leaves[0].edge);
        EXPECT_FLOAT_EQ(corners[1].v[1], leaves[0].y);
        EXPECT_EQ(corners[1].v[3], 1.0f);
    }
    // Different seeds give different subdivisions, seen here as different leaf counts for seeds 1
    // and 2.
    EXPECT_NE(OctreePoints(*BuildOctree(1), false).size(), OctreePoints(*BuildOctree(2), false).size());
}

TEST(Generator, PositionsFollowTheNormalDistributionAndRepeatPerSeed) {
    const uint32_t n = 20000;
    // With 20000 samples and sigma 2, the mean's standard error is about 2 / 141 ≈ 0.014, so the
    // 0.05 tolerance is about 3.5 standard errors.
    const auto points = GeneratePoints(7, 3.0f, 2.0f, n);
    ASSERT_EQ(points.size(), n);
    for (int axis = 0; axis < 3; ++axis) {
        double sum = 0, sq = 0;
        for (const auto& p : points) sum += p.v[axis];
        const double mean = sum / n;
        for (const auto& p : points) sq += (p.v[axis] - mean) * (p.v[axis] - mean);
        EXPECT_NEAR(mean, 3.0, 0.05) << axis;
        EXPECT_NEAR(std::sqrt(sq / n), 2.0, 0.05) << axis;
    }
    for (const auto& p : points) {
        ASSERT_GE(p.v[3], 0.2f);
        for (int i = 4; i < 7; ++i) ASSERT_TRUE(p.v[i] >= -1.0f && p.v[i] < 1.0f);
        ASSERT_TRUE(p.v[7] >= 0.0f && p.v[7] < 1.0f);
    }
    // A shorter run with the same seed reproduces record 3, so each record's values do not depend
    // on the requested count.
    const auto again = GeneratePoints(7, 3.0f, 2.0f, 16);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(again[3].v[i], points[3].v[i]);
    // A zero, negative or broken deviation puts everything at the median instead of failing.
    for (float sigma : {0.0f, -1.0f, NAN}) {
        const auto flat = GeneratePoints(1, 2.0f, sigma, 4);
        for (const auto& p : flat) EXPECT_EQ(p.v[0], 2.0f);
    }
}

class PointSets : public GBufferTest {};

TEST_F(PointSets, OperatorsUploadTheirPointsAndRegenerateOnlyOnSeedOrCount) {
    auto octree = OperatorRegistry::Create("Octree");
    ASSERT_TRUE(octree);
    ASSERT_EQ(octree->inputs.size(), 4u);
    SetFloat(*octree, "Seed", 5.0f);
    // Evaluating the output builds the tree from Seed 5 and uploads the centre records read back
    // below.
    octree->outputs[0].Evaluate(0.0f, ctx);
    auto* of = static_cast<OctreeOp::OctreeFunction*>(octree->outputs[0].function.get());
    ASSERT_TRUE(of->Buffer());
    const auto expected = OctreePoints(*BuildOctree(5), false);
    ASSERT_EQ(of->Count(), expected.size());
    const auto read = ReadBackBuffer<PointRecord>(*of->Buffer());
    EXPECT_EQ(read[10].v[0], expected[10].v[0]);
    EXPECT_EQ(read[10].v[3], expected[10].v[3]);
    // The Octree operator leaves the shared particle buffer on the context untouched.
    EXPECT_EQ(ctx.particleBuffer, nullptr);

    auto generator = OperatorRegistry::Create("Generator");
    ASSERT_TRUE(generator);
    auto* gf = static_cast<GeneratorOp::GeneratorFunction*>(generator->outputs[0].function.get());
    SetFloat(*generator, "NumParticles", 100.0f);
    generator->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(gf->Count(), 100u);
    EXPECT_EQ(gf->LastGroups(), 0u);
    SetFloat(*generator, "Median", 4.0f);
    SetFloat(*generator, "Sigma", 0.5f);
    generator->outputs[0].Evaluate(0.1f, ctx);
    // After the first evaluation, a change of Median and Sigma moves the counter to 1, and the
    // count change below moves it to 2.
    EXPECT_EQ(gf->Regenerations(), 1u);
    SetFloat(*generator, "NumParticles", 600.0f);
    generator->outputs[0].Evaluate(0.2f, ctx);
    EXPECT_EQ(gf->Regenerations(), 2u);
    EXPECT_EQ(gf->LastGroups(), 2u);
    const auto particles = ReadBackBuffer<PointRecord>(*gf->Buffer());
    ASSERT_EQ(particles.size(), 600u);
    // A one-point generation with seed 0 reproduces the operator's first particle when Seed is
    // left as created.
    EXPECT_EQ(particles[0].v[0], GeneratePoints(0, 4.0f, 0.5f, 1)[0].v[0]);
    SetFloat(*generator, "NumParticles", -5.0f);
    // A negative count leaves no points and releases the buffer instead of failing.
    generator->outputs[0].Evaluate(0.3f, ctx);
    EXPECT_EQ(gf->Count(), 0u);
    EXPECT_EQ(gf->Buffer(), nullptr);
}

}  // namespace

namespace {

// The hand-over: a sprite renderer on the "Renderer" input draws the points, and only as many as
// the operator published.
TEST_F(PointSets, RendererInputDrawsTheHandedOverPoints) {
    auto generator = OperatorRegistry::Create("Generator");
    auto sprites = OperatorRegistry::Create("ParticleRender");
    ASSERT_TRUE(generator && sprites);
    generator->FindInput("Renderer")->AddSource(&sprites->outputs[0], 0);
    SetFloat(*generator, "Sigma", 0.05f);
    SetFloat(*generator, "NumParticles", 100.0f);
    SetFloat(*sprites, "Size", 0.5f);
    generator->outputs[0].Evaluate(0.0f, ctx);
    // Sigma 0.05 packs the points tightly, so the centre texel (32, 16) is covered while the
    // corner texel (2, 2) stays empty.
    EXPECT_NEAR(At(Target(GBufferSet::kAlbedo), 32, 16)[3], 1.0f, 1e-3);
    EXPECT_EQ(At(Target(GBufferSet::kAlbedo), 2, 2)[3], 0.0f);

    // Smoke draws point sets of any size, fewer points than a particle system holds included.
    auto generated = OperatorRegistry::Create("Generator");
    auto smoke = OperatorRegistry::Create("SmokeRender");
    generated->FindInput("Renderer")->AddSource(&smoke->outputs[0], 0);
    SetFloat(*generated, "Sigma", 0.05f);
    SetFloat(*generated, "NumParticles", 100.0f);
    SetFloat(*smoke, "ParticleSize", 0.5f);
    BeginChain(ctx, {64, 32, true, true});
    generated->outputs[0].Evaluate(0.0f, ctx);
    // The hand-over does not leave the generator's buffer on the context after evaluation.
    EXPECT_EQ(ctx.particleBuffer, nullptr);
    const Texel lit = At(Target(GBufferSet::kEmissive), 32, 16);
    EXPECT_GT(lit[0] + lit[1] + lit[2], 0.01f);
    const Texel corner = At(Target(GBufferSet::kEmissive), 2, 2);
    EXPECT_EQ(corner[0] + corner[1] + corner[2], 0.0f);
}

}  // namespace

namespace {

class GeneratorShaders : public GBufferTest {
protected:
    // Returns a reference into the function owned by the member generator, valid only while that
    // operator lives; the single Run at t = 0 performs the first generation.
    GeneratorOp::GeneratorFunction& Start(const char* shader, float sigma, float count) {
        generator = OperatorRegistry::Create("Generator");
        static_cast<Text*>(generator->FindInput("ShaderPath")->function->GetValue())->value = shader;
        SetFloat(*generator, "Sigma", sigma);
        SetFloat(*generator, "NumParticles", count);
        auto& function = *static_cast<GeneratorOp::GeneratorFunction*>(generator->outputs[0].function.get());
        Run(0.0f, 0.0f);
        return function;
    }
    // Evaluates at 0.1 s intervals from `from` to `to`.
    void Run(float from, float to) {
        // The 1e-4 slack keeps the last evaluation when repeated additions of 0.1f land just above
        // `to`.
        for (float t = from; t <= to + 1e-4f; t += 0.1f) generator->outputs[0].Evaluate(t, ctx);
    }
    std::vector<PointRecord> Points(GeneratorOp::GeneratorFunction& f) { return ReadBackBuffer<PointRecord>(*f.Buffer()); }
    std::unique_ptr<Operator> generator;
};

TEST_F(GeneratorShaders, SwirlMovesThePointsAndKeepsTheCloudTogether) {
    auto& f = Start("data/shaders/generator_swirl.hlsl", 1.0f, 512.0f);
    ASSERT_EQ(f.LastGroups(), 2u);
    const auto before = Points(f);
    Run(0.1f, 0.1f);
    const auto after = Points(f);
    double moved = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const float dx = after[i].v[0] - before[i].v[0], dy = after[i].v[1] - before[i].v[1],
                    dz = after[i].v[2] - before[i].v[2];
        moved += std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_EQ(after[i].v[3], before[i].v[3]);  // the scale stays
    }
    moved /= double(before.size());
    EXPECT_GT(moved, 0.02);  // about 0.15 for 0.1 s
    EXPECT_LT(moved, 0.5);
    // About 39 further evaluations at 0.1 s steps; every point must stay finite and within radius
    // 6 of the origin.
    Run(0.2f, 4.0f);
    for (const PointRecord& p : Points(f)) {
        ASSERT_TRUE(std::isfinite(p.v[0]) && std::isfinite(p.v[1]) && std::isfinite(p.v[2]));
        EXPECT_LT(std::sqrt(p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2]), 6.0f);
    }
}

TEST_F(GeneratorShaders, RingsGatherThePointsOntoOrbitingRings) {
    auto& f = Start("data/shaders/generator_rings.hlsl", 2.0f, 1024.0f);
    Run(0.1f, 5.0f);
    const auto settled = Points(f);
    size_t onRing = 0, flat = 0;
    for (const PointRecord& p : settled) {
        const float r = std::hypot(p.v[0], p.v[2]);
        // Rings lie at multiples of 0.6 and start at 0.6. For example, r = 1.25 rounds to ring
        // 1.2, which is within 0.1, and its flat tolerance is 0.05 + 0.048 = 0.098.
        const float ring = std::max(std::round(r / 0.6f), 1.0f) * 0.6f;
        onRing += std::abs(r - ring) <= 0.1f;
        flat += std::abs(p.v[1]) <= 0.05f + 0.04f * ring;
    }
    // Integer arithmetic: for 1024 points this needs more than 1003 points on a ring.
    EXPECT_GT(onRing, settled.size() * 98 / 100);
    EXPECT_GT(flat, settled.size() * 98 / 100);
    // They keep orbiting about +Y, the inner rings faster.
    Run(5.1f, 5.1f);
    const auto later = Points(f);
    double inner = 0, outer = 0;
    size_t innerCount = 0, outerCount = 0;
    for (size_t i = 0; i < later.size(); ++i) {
        const float r = std::hypot(settled[i].v[0], settled[i].v[2]);
        float turn = std::atan2(later[i].v[2], later[i].v[0]) - std::atan2(settled[i].v[2], settled[i].v[0]);
        // Wraps the angle change into [-π, π] so a crossing of the ±π seam is not counted as
        // almost a full turn.
        turn = std::remainder(turn, 2.0f * float(M_PI));
        // r < 0.9 selects the first ring at 0.6, and r > 2.1 selects the rings from 2.4 outwards.
        if (r < 0.9f) inner += turn, ++innerCount;
        if (r > 2.1f) outer += turn, ++outerCount;
    }
    ASSERT_GT(innerCount, 10u);
    ASSERT_GT(outerCount, 10u);
    EXPECT_GT(inner / innerCount, 0.05);  // 1.2 / 0.6^1.5 rad/s over 0.1 s: about 0.26
    // The inner ring's mean turn must exceed twice the outer rings' mean turn.
    EXPECT_GT(inner / innerCount, 2.0 * outer / outerCount);
    EXPECT_GT(outer / outerCount, 0.0);
}

}  // namespace
