/*
 * Checks the particle system end to end: operator registration, the spawn-count arithmetic in
 * EmitterState, the two GPU sorters, emitter shapes, spawn rate and reset, gravity, guarding of
 * non-finite inputs and the curl-noise field. The Particles fixture builds a system through the
 * registry, links one emitter into its "Emitter" input and reads the system's particle buffer back
 * as ParticleRecord arrays. Each simulation test sets inputs, evaluates the system's first output
 * at one or more times, then reads the buffer. The sorter and curl tests instead upload a
 * hand-built buffer, run one pass on it and compare the readback with a CPU reckoning.
 */
#include "deferred/GBufferFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "simulation/BitonicSort.h"
#include "simulation/EmitterOperators.h"
#include "simulation/ParticleDepthSort.h"
#include "simulation/ParticleSystemOp.h"

namespace {

// CPU view of one particle record, eight floats: position, remaining life, velocity and maximum
// life. Every upload and readback in this file goes through this layout.
struct ParticleRecord {
    float position[3];
    float life;
    float velocity[3];
    float maxLife;
};
// Ties the struct to the GPU record size, so a change in kParticleBytes breaks the build here
// rather than misreading buffers.
static_assert(sizeof(ParticleRecord) == kParticleBytes);

// Writes straight into the Float value behind the named input. A missing name fails the test, but
// with a fatal assertion inside a helper only this function returns, so the caller keeps running.
void SetFloat(Operator& op, const char* name, float value) {
    Property* input = op.FindInput(name);
    ASSERT_TRUE(input) << name;
    static_cast<Float*>(input->function->GetValue())->value = value;
}

// Feeds the source's first output into the named input as its first source. Names are not checked
// here.
void Connect(Operator& target, const char* input, Operator& source) {
    target.FindInput(input)->AddSource(&source.outputs[0], 0);
}

class Particles : public GBufferTest {
protected:
    // An unknown type records a failure but still returns the null pointer to the caller.
    std::unique_ptr<Operator> Create(const char* type) {
        auto op = OperatorRegistry::Create(type);
        EXPECT_TRUE(op) << type;
        return op;
    }
    // The buffer the system writes its particles into, reached through its first output's
    // function. Read it after an Evaluate so it holds that frame's state.
    GpuResource& BufferOf(Operator& system) {
        return *static_cast<ParticleSysOp::ParticleSysFunction*>(system.outputs[0].function.get())->Buffer();
    }
    std::vector<ParticleRecord> Read(GpuResource& buffer) { return ReadBackBuffer<ParticleRecord>(buffer); }
    // Counts records with positive life. Zero, negative and NaN lives all count as dead, since NaN
    // > 0 is false.
    static size_t Alive(const std::vector<ParticleRecord>& particles) {
        return size_t(std::count_if(particles.begin(), particles.end(), [](const ParticleRecord& p) { return p.life > 0; }));
    }
    // A system with one emitter and no gravity.
    std::pair<std::unique_ptr<Operator>, std::unique_ptr<Operator>> SystemWith(const char* emitterType) {
        auto system = Create("ParticleSystem");
        auto emitter = Create(emitterType);
        Connect(*system, "Emitter", *emitter);
        // Only Gravity.X is cleared; the registration test shows it defaults to 1, which would
        // otherwise push particles sideways.
        SetFloat(*system, "Gravity.X", 0.0f);
        return {std::move(system), std::move(emitter)};
    }
};

TEST(ParticleOperatorTypes, RegisteredWithTheCatalogClasses) {
    for (const char* name : {"ParticleSystem", "SphereEmitter", "BoxEmitter", "CurlNoise"}) {
        auto op = OperatorRegistry::Create(name);
        ASSERT_TRUE(op) << name;
        const OperatorTypeInfo* info = FindOperatorType(name);
        ASSERT_TRUE(info);
        EXPECT_EQ(ClassNameOf(typeid(*op)), info->className);
        EXPECT_EQ(op->outputs[0].name, "SceneOut");
    }
    auto system = OperatorRegistry::Create("ParticleSystem");
    // Index 4 is checked by position, so reordering the system's inputs breaks this test and any
    // code that indexes inputs.
    ASSERT_EQ(system->inputs.size(), 9u);
    EXPECT_EQ(system->inputs[4].name, "Gravity.X");
    EXPECT_EQ(static_cast<Float*>(system->inputs[4].function->GetValue())->value, 1.0f);
    EXPECT_EQ(OperatorRegistry::Create("BoxEmitter")->inputs[6].name, "SpawnRate");
}

// At 60 frames a second and a rate of 100 a second each frame owes 1.67 particles. The fraction
// carries over, so frames spawn 1 or 2 and the second totals about 100.
TEST(ParticleEmission, FractionsCarryAcrossFramesAndGapsAreCapped) {
    EmitterState state;
    int64_t total = 0;
    std::vector<int64_t> counts;
    for (int frame = 1; frame <= 60; ++frame) {
        const float t = frame / 60.0f;
        const int64_t n = state.SpawnCount(t, 100);
        state.MarkEmitted(t, true);
        counts.push_back(n);
        total += n;
    }
    EXPECT_NEAR(double(total), 100.0, 1.0);
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](int64_t n) { return n == 1 || n == 2; }));
    // The last mark was at t = 1, so this is a 2-second gap. It is capped at half a second: 0.5 *
    // 100 = 50.
    EXPECT_EQ(state.SpawnCount(3.0f, 100), 50);  // a 2-second gap spawns half a second's worth
    // A zero rate returns -1, and a rate of -1 asks for the whole buffer at once.
    EXPECT_EQ(state.SpawnCount(3.0f, 0), -1);
    EXPECT_EQ(state.SpawnCount(3.0f, -1), int64_t(kParticleCount));
}

TEST_F(Particles, BitonicSortOrdersAllKeysAlongTheAxis) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<ParticleRecord> input(kParticleCount);
    for (size_t i = 0; i < input.size(); ++i) {
        ParticleRecord& p = input[i];
        for (float& c : p.position) c = coordinate(random);
        // Dead records take the sentinel key below and so belong at the end.
        p.life = i % 97 == 0 ? 0.0f : 1.0f;  // some dead ones, which go last
        p.velocity[0] = float(i);             // identifies the record after the sort
        p.maxLife = 1.0f;
    }
    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), kParticleCount, kParticleBytes, input.data());
    const Vector3 axis{0.6f, 0.0f, 0.8f};
    BitonicSorter sorter;
    ASSERT_TRUE(sorter.Sort(draw(), *buffer, axis));
    const std::vector<ParticleRecord> output = Read(*buffer);

    // Living records are keyed by their projection on the axis, dead ones by 3e38, so the sorted
    // key list also places the dead last. Matching keys alone would pass even if records were
    // torn, hence the identifier check below.
    auto key = [&](const ParticleRecord& p) {
        return p.life > 0 ? p.position[0] * axis.x + p.position[1] * axis.y + p.position[2] * axis.z : 3.0e38f;
    };
    std::vector<float> expected(input.size());
    std::transform(input.begin(), input.end(), expected.begin(), key);
    std::sort(expected.begin(), expected.end());
    std::vector<float> got(output.size());
    std::transform(output.begin(), output.end(), got.begin(), key);
    EXPECT_EQ(got, expected);
    // Every record survives whole: the identifiers are a permutation.
    std::vector<float> ids;
    for (const ParticleRecord& p : output) ids.push_back(p.velocity[0]);
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(ids[i], float(i));
}

// The smoke's sort: living particles back to front along the axis with equal depths in index
// order, damaged and dead records cleared at the end, and the same bytes for the same input.
TEST_F(Particles, DepthSortOrdersTheLivingByDepthThenIndexAndRepeatsExactly) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<ParticleRecord> input(kParticleCount);
    for (size_t i = 0; i < input.size(); ++i) {
        ParticleRecord& p = input[i];
        for (float& c : p.position) c = coordinate(random);
        // Every fifth particle shares one point, which creates long runs of equal depth and
        // exercises the tie-break by index.
        if (i % 5 == 0) p.position[0] = p.position[1] = p.position[2] = 7.0f;  // a crowded depth
        p.life = i % 97 == 0 ? 0.0f : 1.0f;
        p.velocity[0] = float(i);  // identifies the record after the sort
        p.maxLife = 1.0f;
    }
    // A NaN coordinate makes the depth NaN, so `living` rejects this record although its life is
    // positive.
    input[12345].position[1] = NAN;  // alive but damaged: goes last
    const Vector3 axis{0.6f, 0.0f, 0.8f};
    auto depth = [&](const ParticleRecord& p) {
        return p.position[0] * axis.x + p.position[1] * axis.y + p.position[2] * axis.z;
    };
    auto living = [&](const ParticleRecord& p) { return p.life > 0.0f && std::isfinite(depth(p)); };
    std::vector<float> expected;  // the living records' identifiers
    float nearest = 1e30f, farthest = -1e30f;
    for (const ParticleRecord& p : input)
        if (living(p)) {
            expected.push_back(p.velocity[0]);
            nearest = std::min(nearest, depth(p));
            farthest = std::max(farthest, depth(p));
        }

    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), kParticleCount, kParticleBytes, input.data());
    ParticleDepthSorter sorter;
    ASSERT_TRUE(sorter.Sort(draw(), *buffer, axis));
    const std::vector<ParticleRecord> output = Read(*buffer);
    // Back to front up to a ten-thousandth of the depth range (the quantised keys' precision where
    // many particles crowd one depth); equal depths in index order.
    const float tolerance = (farthest - nearest) * 1e-4f;
    std::vector<float> got;
    for (size_t i = 0; i < expected.size(); ++i) {
        const ParticleRecord& p = output[i];
        ASSERT_TRUE(living(p)) << "record " << i;
        // The identifier in velocity[0] points back to the input record, and the bytes must match
        // exactly, so no field was mixed between records.
        ASSERT_EQ(std::memcmp(&p, &input[size_t(p.velocity[0])], sizeof p), 0) << "record " << i << " arrived whole";
        if (i > 0) {
            const ParticleRecord& before = output[i - 1];
            ASSERT_GE(depth(p), depth(before) - tolerance) << "record " << i;
            // Exact equality, as for the crowded point at (7, 7, 7), requires strictly increasing
            // identifiers.
            if (depth(p) == depth(before)) ASSERT_GT(p.velocity[0], before.velocity[0]) << "record " << i;
        }
        got.push_back(p.velocity[0]);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    // A value-initialised record is all zeros. Every slot after the living ones, including the NaN
    // record's former slot, must be zeroed, not just moved.
    const ParticleRecord dead{};
    for (size_t i = expected.size(); i < output.size(); ++i)
        ASSERT_EQ(std::memcmp(&output[i], &dead, sizeof dead), 0) << "record " << i << " cleared";

    // The same input sorts to the same bytes, whatever order the atomics ran in.
    auto copy = GpuResource::CreateStructuredBuffer(&adapter(), kParticleCount, kParticleBytes, input.data());
    ASSERT_TRUE(sorter.Sort(draw(), *copy, axis));
    const std::vector<ParticleRecord> again = Read(*copy);
    EXPECT_EQ(std::memcmp(again.data(), output.data(), output.size() * sizeof(ParticleRecord)), 0);

    // Every particle at one depth: all in one bin, in index order.
    std::vector<ParticleRecord> flat(input);
    for (ParticleRecord& p : flat) p.position[0] = p.position[1] = p.position[2] = 1.0f;
    auto flatBuffer = GpuResource::CreateStructuredBuffer(&adapter(), kParticleCount, kParticleBytes, flat.data());
    ASSERT_TRUE(sorter.Sort(draw(), *flatBuffer, axis));
    const std::vector<ParticleRecord> flatOut = Read(*flatBuffer);
    float previous = -1.0f;
    size_t alive = 0;
    for (const ParticleRecord& p : flatOut) {
        // Cleared records come after all living ones, so the first dead record ends the living
        // prefix.
        if (p.life <= 0.0f) break;
        ASSERT_GT(p.velocity[0], previous);
        previous = p.velocity[0];
        ++alive;
    }
    EXPECT_EQ(alive, size_t(std::count_if(flat.begin(), flat.end(), [](const ParticleRecord& p) { return p.life > 0.0f; })));
}

TEST_F(Particles, EmittersPlaceEveryParticleInsideTheirShape) {
    {
        auto [system, emitter] = SystemWith("SphereEmitter");
        SetFloat(*emitter, "Radius", 1.5f);
        // With the emitter translated, distances are measured from (5, 1, -2): particles are
        // stored in world space.
        ctx.worldTransform = Matrix4::Translation({5.0f, 1.0f, -2.0f});
        system->outputs[0].Evaluate(0.0f, ctx);
        const auto particles = Read(BufferOf(*system));
        // One evaluation at time 0 fills every slot of the buffer.
        EXPECT_EQ(Alive(particles), size_t(kParticleCount));
        float farthest = 0.0f;
        for (const ParticleRecord& p : particles) {
            const float dx = p.position[0] - 5.0f, dy = p.position[1] - 1.0f, dz = p.position[2] + 2.0f;
            farthest = std::max(farthest, std::sqrt(dx * dx + dy * dy + dz * dz));
            ASSERT_GT(p.life, 0.0f);
            ASSERT_LE(p.life, 5.0f);
        }
        EXPECT_LE(farthest, 1.5f + 1e-4f);
        // Above 1.3 of the 1.5 radius the sphere is filled out to its edge.
        EXPECT_GT(farthest, 1.3f);  // filled, not collapsed to the centre
    }
    {
        auto [system, emitter] = SystemWith("BoxEmitter");
        SetFloat(*emitter, "SizeX", 4.0f);
        SetFloat(*emitter, "SizeY", 0.5f);
        // Half extents follow from the sizes: 4 gives ±2, 0.5 gives ±0.25 and -2 gives ±1.
        SetFloat(*emitter, "SizeZ", -2.0f);  // a negative size is taken as its magnitude
        ctx.worldTransform = Matrix4::Identity();
        system->outputs[0].Evaluate(0.0f, ctx);
        const auto particles = Read(BufferOf(*system));
        EXPECT_EQ(Alive(particles), size_t(kParticleCount));
        float extent[3] = {};
        for (const ParticleRecord& p : particles)
            for (int c = 0; c < 3; ++c) extent[c] = std::max(extent[c], std::abs(p.position[c]));
        EXPECT_LE(extent[0], 2.0f + 1e-5f);
        EXPECT_LE(extent[1], 0.25f + 1e-5f);
        EXPECT_LE(extent[2], 1.0f + 1e-5f);
        EXPECT_GT(extent[0], 1.9f);
    }
}

TEST_F(Particles, SpawnRateZeroResetAndEmittersOutsideASystemEmitNothing) {
    auto [system, emitter] = SystemWith("SphereEmitter");
    // With a zero rate the first frame emits nothing.
    SetFloat(*emitter, "SpawnRate", 0.0f);
    system->outputs[0].Evaluate(0.0f, ctx);
    EXPECT_EQ(Alive(Read(BufferOf(*system))), 0u);

    // A rate of -1 fills the whole buffer in the next frame, matching SpawnCount(t, -1) returning
    // kParticleCount.
    SetFloat(*emitter, "SpawnRate", -1.0f);
    system->outputs[0].Evaluate(0.1f, ctx);
    EXPECT_EQ(Alive(Read(BufferOf(*system))), size_t(kParticleCount));
    SetFloat(*system, "Reset", 1.0f);
    for (float t : {0.2f, 0.3f}) {  // reset every frame: nothing is emitted, everything stays dead
        system->outputs[0].Evaluate(t, ctx);
        EXPECT_EQ(Alive(Read(BufferOf(*system))), 0u);
    }
    // An emitter that no system evaluates finds no particle buffer in the context, and leaves it
    // null.
    auto loose = Create("SphereEmitter");
    loose->outputs[0].Evaluate(0.0f, ctx);  // no current particle buffer: nothing happens
    EXPECT_EQ(ctx.particleBuffer, nullptr);
}

TEST_F(Particles, GravityFollowsTheAnalyticPathWhateverTheFrameRate) {
    std::vector<std::vector<ParticleRecord>> results;
    for (int fps : {30, 60, 144}) {
        auto [system, emitter] = SystemWith("SphereEmitter");
        // Radius and speed of zero start every particle at the origin at rest, so any one record,
        // such as 123, stands for all of them.
        SetFloat(*emitter, "Radius", 0.0f);
        SetFloat(*emitter, "Speed", 0.0f);
        SetFloat(*emitter, "MaxLifetime", 100.0f);
        SetFloat(*emitter, "Loop", 0.0f);
        SetFloat(*system, "Gravity.Y", -10.0f);
        SetFloat(*system, "Gravity.X", 2.0f);
        // The plane sits far below the path, so it cannot touch the particles in half a second.
        SetFloat(*system, "PlaneHeight", -1000.0f);
        // Frame counts of 15, 30 and 72 all end at t = 0.5 exactly. Expected values: y = -0.5 * 10
        // * 0.25 = -1.25, x = 0.5 * 2 * 0.25 = 0.25, vy = -10 * 0.5 = -5.
        const int frames = fps / 2;  // half a second
        for (int frame = 0; frame <= frames; ++frame) system->outputs[0].Evaluate(float(frame) / float(fps), ctx);
        results.push_back(Read(BufferOf(*system)));
    }
    for (const auto& particles : results) {
        ASSERT_EQ(Alive(particles), size_t(kParticleCount));
        const ParticleRecord& p = particles[123];
        EXPECT_NEAR(p.position[1], -0.5f * 10.0f * 0.25f, 1e-3f);
        EXPECT_NEAR(p.position[0], 0.5f * 2.0f * 0.25f, 1e-3f);
        EXPECT_NEAR(p.velocity[1], -5.0f, 1e-3f);
    }
}

TEST_F(Particles, NonFiniteForcesNeverReachTheParticles) {
    auto [system, emitter] = SystemWith("BoxEmitter");
    // NaN gravity, infinite time scale and infinite speed are set together. The finite positions
    // and velocities checked below show none of them reach a record.
    SetFloat(*system, "Gravity.Y", std::numeric_limits<float>::quiet_NaN());
    SetFloat(*system, "TimeScale", std::numeric_limits<float>::infinity());
    SetFloat(*emitter, "Speed", std::numeric_limits<float>::infinity());
    SetFloat(*emitter, "MaxLifetime", -3.0f);  // nothing can live for negative time
    // With a negative lifetime no frame leaves a particle alive.
    for (float t : {0.0f, 0.05f}) system->outputs[0].Evaluate(t, ctx);
    EXPECT_EQ(Alive(Read(BufferOf(*system))), 0u);
    // Once lifetimes are valid, two frames fill the buffer even though the other inputs are still
    // non-finite.
    SetFloat(*emitter, "MaxLifetime", 5.0f);
    for (float t : {0.1f, 0.15f}) system->outputs[0].Evaluate(t, ctx);
    const auto particles = Read(BufferOf(*system));
    EXPECT_EQ(Alive(particles), size_t(kParticleCount));
    for (const ParticleRecord& p : particles)
        for (float c : {p.position[0], p.position[1], p.position[2], p.velocity[0], p.velocity[1], p.velocity[2]})
            ASSERT_TRUE(std::isfinite(c));
}

TEST_F(Particles, CurlNoiseFlowIsDivergenceFree) {
    // A 32 x 32 x 32 lattice of resting particles; one pass gives each the field's velocity.
    constexpr int kSide = 32;
    constexpr float kSpacing = 0.05f;
    // Only the first 32^3 = 32768 records form the lattice; value-initialised records after it
    // have zero life.
    std::vector<ParticleRecord> lattice(kParticleCount);
    for (int z = 0; z < kSide; ++z)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                ParticleRecord& p = lattice[size_t((z * kSide + y) * kSide + x)];
                // Life and maximum life of 10 keep every lattice particle alive through the pass.
                p = {{x * kSpacing, y * kSpacing, z * kSpacing}, 10.0f, {0, 0, 0}, 10.0f};
            }
    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), kParticleCount, kParticleBytes, lattice.data());
    auto curl = Create("CurlNoise");
    SetFloat(*curl, "Scale", 1.0f);
    SetFloat(*curl, "NoiseScale", 10.0f);
    // A 0.1-second step makes each particle's new velocity a sample of the field at its lattice
    // point.
    ctx.clock.delta = 0.1f;
    ctx.particleBuffer = buffer.get();
    curl->outputs[0].Evaluate(0.0f, ctx);
    ctx.particleBuffer = nullptr;
    const auto field = Read(*buffer);

    // Same z-major layout as the lattice fill above.
    auto v = [&](int x, int y, int z, int c) { return field[size_t((z * kSide + y) * kSide + x)].velocity[c]; };
    double divergence = 0.0, gradient = 0.0;
    int samples = 0;
    // Central differences over the 30^3 = 27000 interior points, since each needs a neighbour on
    // both sides.
    for (int z = 1; z < kSide - 1; ++z)
        for (int y = 1; y < kSide - 1; ++y)
            for (int x = 1; x < kSide - 1; ++x) {
                const float dx = (v(x + 1, y, z, 0) - v(x - 1, y, z, 0)) / (2 * kSpacing);
                const float dy = (v(x, y + 1, z, 1) - v(x, y - 1, z, 1)) / (2 * kSpacing);
                const float dz = (v(x, y, z + 1, 2) - v(x, y, z - 1, 2)) / (2 * kSpacing);
                divergence += std::abs(dx + dy + dz);
                gradient += std::abs(dx) + std::abs(dy) + std::abs(dz);
                ++samples;
            }
    ASSERT_GT(gradient / samples, 0.1);  // the field does move the particles
    // Summed |divergence| must stay below 2% of the summed partial derivatives, which scales the
    // check to how strongly the field varies.
    EXPECT_LT(divergence / gradient, 0.02) << "mean |div| " << divergence / samples;
}

}  // namespace
