#include "deferred/GBufferFixture.h"

#include <cmath>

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
    void SetFloat(const char* name, float value) {
        static_cast<Float*>(op->FindInput(name)->function->GetValue())->value = value;
    }
    std::unique_ptr<Operator> op;
    SPHOp::SPHFunction* fluid = nullptr;
};

TEST_F(SPH, SortedKeysAndVoxelRangesPointAtEachVoxelsParticles) {
    // Stir the layer first so voxels hold uneven counts.
    for (int i = 0; i < 5; ++i) fluid->Step(Draw());
    fluid->Hash(Draw());
    fluid->Sort(Draw());
    fluid->Ranges(Draw());
    const auto keys = ReadBackBuffer<Key>(*fluid->Keys());
    const auto start = ReadBackBuffer<uint32_t>(*fluid->VoxelStart());
    const auto end = ReadBackBuffer<uint32_t>(*fluid->VoxelEnd());
    ASSERT_EQ(keys.size(), kFluidCount);
    std::vector<bool> seen(kFluidCount, false);
    for (size_t i = 0; i < keys.size(); ++i) {
        ASSERT_LT(keys[i].voxel, kFluidVoxels);
        ASSERT_LT(keys[i].index, kFluidCount);
        ASSERT_FALSE(seen[keys[i].index]) << i;
        seen[keys[i].index] = true;
        if (i > 0) ASSERT_LE(keys[i - 1].voxel, keys[i].voxel) << i;
    }
    uint32_t covered = 0, occupied = 0;
    for (uint32_t v = 0; v < kFluidVoxels; ++v) {
        if (start[v] == end[v]) continue;
        ++occupied;
        ASSERT_LT(start[v], end[v]);
        ASSERT_EQ(keys[start[v]].voxel, v);
        ASSERT_TRUE(start[v] == 0 || keys[start[v] - 1].voxel != v) << v;
        ASSERT_EQ(keys[end[v] - 1].voxel, v);
        ASSERT_TRUE(end[v] == kFluidCount || keys[end[v]].voxel != v) << v;
        covered += end[v] - start[v];
    }
    EXPECT_EQ(covered, kFluidCount);
    EXPECT_GE(occupied, 32u * 32u * 8u);
}

TEST_F(SPH, RestingLayerKeepsRestDensityInsideTheWalls) {
    for (int i = 0; i < 40; ++i) fluid->Step(Draw());
    const auto particles = ReadBackBuffer<Fluid>(*fluid->Particles());
    const auto density = ReadBackBuffer<float>(*fluid->DensityBuffer());
    double sum = 0;
    size_t interior = 0;
    float maxSpeed = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
        const Fluid& p = particles[i];
        for (int a = 0; a < 3; ++a) {
            ASSERT_TRUE(std::isfinite(p.position[a])) << i;
            ASSERT_GE(p.position[a], 0.0f) << i;
            ASSERT_LE(p.position[a], kBox[a]) << i;
        }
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

TEST_F(SPH, ResetHoldsTheLayerAndEveryFrameIsOneStep) {
    const auto initial = ReadBackBuffer<Fluid>(*fluid->Particles());
    SetFloat("Reset", 1.0f);
    op->outputs[0].Evaluate(0.0f, ctx);
    op->outputs[0].Evaluate(5.0f, ctx);
    EXPECT_EQ(fluid->Steps(), 0u);
    const auto held = ReadBackBuffer<Fluid>(*fluid->Particles());
    EXPECT_EQ(std::memcmp(held.data(), initial.data(), held.size() * sizeof(Fluid)), 0);
    SetFloat("Reset", 0.0f);
    op->outputs[0].Evaluate(5.0f, ctx);
    op->outputs[0].Evaluate(100.0f, ctx);
    EXPECT_EQ(fluid->Steps(), 2u);
    // The layer is drawn: the camera looks into the box from in front of it.
    EXPECT_GT(GBufferDrawCount(), 0u);
}

TEST_F(SPH, ANonFiniteParticleRestartsInsteadOfSpreading) {
    auto particles = ReadBackBuffer<Fluid>(*fluid->Particles());
    particles[1000].position[0] = NAN;
    particles[2000].velocity[1] = INFINITY;
    auto damaged = GpuResource::CreateStructuredBuffer(&adapter(), kFluidCount, sizeof(Fluid), particles.data());
    Draw().CopyResource(*fluid->Particles(), *damaged);
    for (int i = 0; i < 3; ++i) fluid->Step(Draw());
    for (const Fluid& p : ReadBackBuffer<Fluid>(*fluid->Particles()))
        for (int a = 0; a < 3; ++a) {
            ASSERT_TRUE(std::isfinite(p.position[a]));
            ASSERT_TRUE(std::isfinite(p.velocity[a]));
            ASSERT_LE(p.position[a], kBox[a]);
        }
}

}  // namespace
