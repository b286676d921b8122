#include "deferred/GBufferFixture.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "simulation/SPHOp.h"

namespace {

struct Fluid {
    float position[4];
    float velocity[4];
};
struct Key {
    uint32_t voxel, index;
};

constexpr float kH = 0.04f;
constexpr float kBox[3] = {32 * kH, 16 * kH, 32 * kH};
constexpr float kLayerDepth = 16 * 0.5f * kH;

// Fluid at rest: a layer at half the kernel radius apart over the whole floor, half the box deep.
std::vector<Fluid> RestingLayer() {
    std::vector<Fluid> layer(kFluidCount);
    for (uint32_t i = 0; i < kFluidCount; ++i) {
        const float spacing = 0.5f * kH;
        layer[i] = {{(float(i % 64) + 0.5f) * spacing, (float(i / 4096) + 0.5f) * spacing,
                     (float(i / 64 % 64) + 0.5f) * spacing, 1.0f},
                    {0, 0, 0, 0}};
    }
    return layer;
}

bool InsideTheBox(const Fluid& p) {
    for (int a = 0; a < 3; ++a)
        if (!(p.position[a] >= 0.0f && p.position[a] <= kBox[a]) || !std::isfinite(p.velocity[a])) return false;
    return true;
}

class SPH : public GBufferTest {
protected:
    void SetUp() override {
        GBufferTest::SetUp();
        op = OperatorRegistry::Create("SPH");
        ASSERT_TRUE(op);
        fluid = static_cast<SPHOp::SPHFunction*>(op->outputs[0].function.get());
        ASSERT_TRUE(fluid->Ready());
    }
    DrawContext& Draw() { return adapter().GetDrawContext(); }
    void Upload(const std::vector<Fluid>& state) {
        auto source = GpuResource::CreateStructuredBuffer(&adapter(), kFluidCount, sizeof(Fluid), state.data());
        Draw().CopyResource(*fluid->Particles(), *source);
    }
    void SetFloat(const char* name, float value) {
        static_cast<Float*>(op->FindInput(name)->function->GetValue())->value = value;
    }
    std::unique_ptr<Operator> op;
    SPHOp::SPHFunction* fluid = nullptr;
};

// The cell lists against a stable sort by voxel on the CPU: keys grouped by voxel and in particle
// order inside each, every voxel's range (empty ones included) exactly its run.
TEST_F(SPH, CellListsAreAStableSortByVoxelWithExactRanges) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> cellX(0, 31), cellY(0, 15), cellZ(0, 31);
    std::uniform_real_distribution<float> inside(0.1f, 0.9f);
    auto place = [&](Fluid& p, uint32_t x, uint32_t y, uint32_t z) {
        p = {{(float(x) + inside(random)) * kH, (float(y) + inside(random)) * kH, (float(z) + inside(random)) * kH,
              1.0f},
             {0, 0, 0, 0}};
    };
    std::vector<Fluid> scattered(kFluidCount), oneCell(kFluidCount);
    for (uint32_t i = 0; i < kFluidCount; ++i) {
        // Only even x and y below 12: most voxels stay empty and runs of particles are uneven.
        place(scattered[i], cellX(random) & ~1u, cellY(random) % 12, cellZ(random));
        place(oneCell[i], 17, 9, 4);
    }
    // Outside the box: counted in the nearest cell of the border.
    scattered[5].position[0] = -3.0f;
    scattered[6].position[1] = 40.0f;
    for (const auto* state : {&scattered, &oneCell}) {
        std::vector<Key> expected(kFluidCount);
        for (uint32_t i = 0; i < kFluidCount; ++i) {
            uint32_t cell[3];
            for (int a = 0; a < 3; ++a)
                cell[a] = uint32_t(std::clamp(int(std::floor((*state)[i].position[a] / kH)), 0, a == 1 ? 15 : 31));
            expected[i] = {cell[0] + 32 * (cell[2] + 32 * cell[1]), i};
        }
        std::stable_sort(expected.begin(), expected.end(), [](Key a, Key b) { return a.voxel < b.voxel; });
        Upload(*state);
        fluid->Sort(Draw());
        const auto keys = ReadBackBuffer<Key>(*fluid->Keys());
        const auto start = ReadBackBuffer<uint32_t>(*fluid->VoxelStart());
        const auto end = ReadBackBuffer<uint32_t>(*fluid->VoxelEnd());
        ASSERT_EQ(keys.size(), kFluidCount);
        for (uint32_t i = 0; i < kFluidCount; ++i) {
            ASSERT_EQ(keys[i].voxel, expected[i].voxel) << i;
            ASSERT_EQ(keys[i].index, expected[i].index) << i;
        }
        uint32_t next = 0;
        for (uint32_t v = 0; v < kFluidVoxels; ++v) {
            ASSERT_EQ(start[v], next) << v;
            while (next < kFluidCount && expected[next].voxel == v) ++next;
            ASSERT_EQ(end[v], next) << v;
        }
    }
}

// The counting sort against the full bitonic network it replaced: the same order, the same
// densities; and two fluids run side by side stay byte for byte the same.
TEST_F(SPH, CountingSortMatchesTheBitonicNetworkAndRepeatsExactly) {
    auto other = OperatorRegistry::Create("SPH");
    auto* twin = static_cast<SPHOp::SPHFunction*>(other->outputs[0].function.get());
    ASSERT_TRUE(twin->Ready());
    for (int i = 0; i < 8; ++i) {
        fluid->Step(Draw());
        twin->Step(Draw());
    }
    const auto particles = ReadBackBuffer<uint8_t>(*fluid->Particles());
    EXPECT_EQ(particles, ReadBackBuffer<uint8_t>(*twin->Particles()));
    EXPECT_EQ(ReadBackBuffer<uint8_t>(*fluid->DensityBuffer()), ReadBackBuffer<uint8_t>(*twin->DensityBuffer()));

    fluid->Sort(Draw());
    fluid->Density(Draw());
    const auto keys = ReadBackBuffer<Key>(*fluid->Keys());
    const auto density = ReadBackBuffer<float>(*fluid->DensityBuffer());
    fluid->SortByBitonicNetwork(Draw());
    fluid->Density(Draw());
    const auto bitonicKeys = ReadBackBuffer<Key>(*fluid->Keys());
    const auto bitonicDensity = ReadBackBuffer<float>(*fluid->DensityBuffer());
    float largest = 0.0f;
    for (uint32_t i = 0; i < kFluidCount; ++i) {
        ASSERT_EQ(keys[i].voxel, bitonicKeys[i].voxel) << i;
        ASSERT_EQ(keys[i].index, bitonicKeys[i].index) << i;
        largest = std::max(largest, std::abs(density[i] - bitonicDensity[i]) / bitonicDensity[i]);
    }
    EXPECT_LT(largest, 1e-5f);
}

TEST_F(SPH, RestingLayerKeepsRestDensityInsideTheWalls) {
    Upload(RestingLayer());
    for (int i = 0; i < 40; ++i) fluid->Step(Draw());
    const auto particles = ReadBackBuffer<Fluid>(*fluid->Particles());
    const auto density = ReadBackBuffer<float>(*fluid->DensityBuffer());
    double sum = 0;
    size_t interior = 0;
    float maxSpeed = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        const Fluid& p = particles[i];
        ASSERT_TRUE(InsideTheBox(p)) << i;
        maxSpeed = std::max(maxSpeed, std::sqrt(p.velocity[0] * p.velocity[0] + p.velocity[1] * p.velocity[1] +
                                                p.velocity[2] * p.velocity[2]));
        const float m = 2 * kH;
        if (p.position[0] > m && p.position[0] < kBox[0] - m && p.position[2] > m && p.position[2] < kBox[2] - m &&
            p.position[1] > m && p.position[1] < kLayerDepth - m) {
            sum += density[i];
            ++interior;
        }
    }
    ASSERT_GT(interior, 10000u);
    std::printf("interior mean density %.1f of %zu particles, top speed %.3f m/s\n", sum / double(interior), interior, maxSpeed);
    EXPECT_NEAR(sum / double(interior), 1000.0, 30.0);
    EXPECT_LT(maxSpeed, 1.0f);
}

TEST_F(SPH, ResetHoldsTheColumnAndStepsFollowProductionTime) {
    const auto initial = ReadBackBuffer<Fluid>(*fluid->Particles());
    SetFloat("Reset", 1.0f);
    op->outputs[0].Evaluate(0.0f, ctx);
    op->outputs[0].Evaluate(5.0f, ctx);
    EXPECT_EQ(fluid->Steps(), 0u);
    const auto held = ReadBackBuffer<Fluid>(*fluid->Particles());
    EXPECT_EQ(std::memcmp(held.data(), initial.data(), held.size() * sizeof(Fluid)), 0);
    SetFloat("Reset", 0.0f);
    op->outputs[0].Evaluate(5.05f, ctx);
    EXPECT_EQ(fluid->Steps(), 3u);
    // A stall counts as 0.1 s; going back in time advances nothing.
    op->outputs[0].Evaluate(100.0f, ctx);
    EXPECT_EQ(fluid->Steps(), 9u);
    op->outputs[0].Evaluate(50.0f, ctx);
    EXPECT_EQ(fluid->Steps(), 9u);
    EXPECT_GT(ctx.lists.gbufferDraws, 0u);
}

// The same 0.1 s of production at 60 Hz and at an uneven frame rate gives the same fluid.
TEST_F(SPH, TwoFrameRatesReachTheSameStateAtTheSameTime) {
    auto other = OperatorRegistry::Create("SPH");
    auto* otherFluid = static_cast<SPHOp::SPHFunction*>(other->outputs[0].function.get());
    ASSERT_TRUE(otherFluid->Ready());
    for (int frame = 0; frame <= 6; ++frame) op->outputs[0].Evaluate(2.0f + float(frame) / 60.0f, ctx);
    float t = 2.0f;
    for (float dt : {0.0f, 0.03f, 0.0125f, 0.0475f, 0.01f}) other->outputs[0].Evaluate(t += dt, ctx);
    EXPECT_EQ(fluid->Steps(), 6u);
    EXPECT_EQ(otherFluid->Steps(), 6u);
    const auto a = ReadBackBuffer<Fluid>(*fluid->Particles());
    const auto b = ReadBackBuffer<Fluid>(*otherFluid->Particles());
    float largest = 0, moved = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_TRUE(InsideTheBox(a[i])) << i;
        for (int k = 0; k < 3; ++k) {
            largest = std::max(largest, std::abs(a[i].position[k] - b[i].position[k]));
            moved = std::max(moved, std::abs(a[i].velocity[k]));
        }
    }
    EXPECT_LT(largest, 1e-4f);
    // The column has started to fall: the comparison is of a fluid in motion.
    EXPECT_GT(moved, 0.01f);
}

// Held at its starting column, the fluid is drawn as lit, emissive sprites over the box's -X half
// and nowhere else.
TEST_F(SPH, SpritesCoverTheColumnAndLeaveTheRestEmpty) {
    SetCamera(Vector3{0.64f, 0.32f, -1.2f});
    ctx.camera.previousCamera = ctx.camera.camera;
    SetFloat("Reset", 1.0f);
    SetFloat("ParticleSize", 0.03f);
    SetFloat("Emissive.R", 0.2f);
    SetFloat("Emissive.G", 0.4f);
    SetFloat("Emissive.B", 0.8f);
    op->outputs[0].Evaluate(0.0f, ctx);
    // (0.32, 0.32, 0) on the column's front face projects to about pixel (25, 16).
    const Texel albedo = At(Target(GBufferSet::kAlbedo), 25, 16);
    const Texel normal = At(Target(GBufferSet::kNormal), 25, 16);
    const Texel emissive = At(Target(GBufferSet::kEmissive), 25, 16);
    EXPECT_NEAR(albedo[3], 1.0f, 1e-3f);
    EXPECT_NEAR(normal[3], 1.2f, 0.05f);
    EXPECT_LT(normal[2], -0.2f);  // sprites face the camera
    EXPECT_NEAR(emissive[0], 0.2f, 0.01f);
    EXPECT_NEAR(emissive[1], 0.4f, 0.01f);
    EXPECT_NEAR(emissive[2], 0.8f, 0.01f);
    // The empty +X half of the box and the space above the column.
    for (auto [x, y] : {std::pair{39, 16}, std::pair{50, 20}, std::pair{25, 6}}) {
        EXPECT_EQ(At(Target(GBufferSet::kAlbedo), x, y)[3], 0.0f) << x << " " << y;
        EXPECT_GT(At(Target(GBufferSet::kNormal), x, y)[3], 65000.0f) << x << " " << y;
    }
}

TEST_F(SPH, ANonFiniteParticleRestartsInsteadOfSpreading) {
    auto particles = ReadBackBuffer<Fluid>(*fluid->Particles());
    particles[1000].position[0] = NAN;
    particles[2000].velocity[1] = INFINITY;
    Upload(particles);
    for (int i = 0; i < 3; ++i) fluid->Step(Draw());
    for (const Fluid& p : ReadBackBuffer<Fluid>(*fluid->Particles())) ASSERT_TRUE(InsideTheBox(p));
}

}  // namespace
