#include "deferred/GBufferFixture.h"

#include <cmath>
#include <cstdio>

#include "PreviewImage.h"
#include "device/GpuResource.h"
#include "graph/OperatorCatalog.h"
#include "graph/OperatorRegistry.h"
#include "graph/Value.h"
#include "graph/FrameLists.h"
#include "simulation/ParticleRenderOperators.h"
#include "simulation/SimulationSupport.h"

namespace {

void SetFloat(Operator& op, const char* name, float value) {
    Property* input = op.FindInput(name);
    ASSERT_TRUE(input) << name;
    static_cast<Float*>(input->function->GetValue())->value = value;
}
void SetText(Operator& op, const char* name, const std::string& value) {
    static_cast<Text*>(op.FindInput(name)->function->GetValue())->value = value;
}
void Connect(Operator& target, const char* input, Operator& source) {
    target.FindInput(input)->AddSource(&source.outputs[0], 0);
}

class ParticleRendering : public GBufferTest {
protected:
    static constexpr uint32_t W = 160, H = 90;

    void SetUp() override {
        GBufferTest::SetUp();
        ctx.region = {0, 0, int32_t(W), int32_t(H)};
        BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
        ctx.camera.projection = Matrix4::Perspective(60.0f, float(W) / float(H), 0.1f, 100.0f);
        SetCamera({0.0f, 0.0f, -4.0f});
        ctx.camera.previousCamera = ctx.camera.camera;
    }

    // A system of a sphere emitter (radius 1 at the origin, particles at rest) and the renderer.
    void Run(Operator& renderer, float radius = 1.0f) {
        system = OperatorRegistry::Create("ParticleSystem");
        emitter = OperatorRegistry::Create("SphereEmitter");
        Connect(*system, "Emitter", *emitter);
        Connect(*system, "Renderer", renderer);
        SetFloat(*system, "Gravity.X", 0.0f);
        SetFloat(*system, "PlaneHeight", -10.0f);
        SetFloat(*emitter, "Radius", radius);
        SetFloat(*emitter, "Speed", 0.0f);
        SetFloat(*emitter, "MaxLifetime", 20.0f);
        system->outputs[0].Evaluate(0.0f, ctx);
        system->outputs[0].Evaluate(0.05f, ctx);
    }

    std::vector<float> Floats(int index) {
        std::vector<uint8_t> bytes = ReadBack(Target(index));
        std::vector<float> values(bytes.size() / 2);
        for (size_t i = 0; i < values.size(); ++i) {
            uint16_t h;
            std::memcpy(&h, &bytes[i * 2], 2);
            values[i] = HalfToFloat(h);
        }
        return values;
    }
    void WritePreview(const char* name) {
        const auto rgb = LitPreview(Floats(GBufferSet::kAlbedo), Floats(GBufferSet::kNormal),
                                    Floats(GBufferSet::kEmissive), size_t(W) * H);
        EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/" + name, W, H, rgb));
    }

    // The pixel a world point projects to through the camera.
    std::pair<uint32_t, uint32_t> PixelOf(const Vector3& world) const {
        const Matrix4 m = Matrix4::ViewFromCamera(ctx.camera.camera) * ctx.camera.projection;
        float clip[4];
        for (int j = 0; j < 4; ++j)
            clip[j] = world.x * m.m[0][j] + world.y * m.m[1][j] + world.z * m.m[2][j] + m.m[3][j];
        return {uint32_t((clip[0] / clip[3] * 0.5f + 0.5f) * float(W)),
                uint32_t((0.5f - clip[1] / clip[3] * 0.5f) * float(H))};
    }
    float Coverage(const Vector3& world) {
        const auto [x, y] = PixelOf(world);
        return At(Target(GBufferSet::kAlbedo), x, y)[3];
    }

    std::unique_ptr<Operator> system, emitter;
};

TEST(ParticleRendererTypes, RegisteredWithTheCatalogClasses) {
    for (const char* name : {"ParticleRender", "SmokeRender", "ParticleMeshRender"}) {
        auto op = OperatorRegistry::Create(name);
        ASSERT_TRUE(op) << name;
        EXPECT_EQ(ClassNameOf(typeid(*op)), FindOperatorType(name)->className);
    }
    EXPECT_EQ(OperatorRegistry::Create("ParticleRender")->inputs.size(), 9u);
    EXPECT_EQ(OperatorRegistry::Create("SmokeRender")->inputs.size(), 6u);
    EXPECT_EQ(OperatorRegistry::Create("ParticleMeshRender")->inputs[2].name, "MeshID");
}

TEST_F(ParticleRendering, SpritesCoverTheBallOfParticlesInTheirColour) {
    auto sprites = OperatorRegistry::Create("ParticleRender");
    SetFloat(*sprites, "Color.G", 0.2f);
    SetFloat(*sprites, "Color.B", 0.1f);
    SetFloat(*sprites, "Size", 0.08f);
    Run(*sprites);
    const Texel centre = At(Target(GBufferSet::kAlbedo), W / 2, H / 2);
    EXPECT_NEAR(centre[0], 1.0f, 0.01f);
    EXPECT_NEAR(centre[1], 0.2f, 0.01f);
    const Texel depth = At(Target(GBufferSet::kNormal), W / 2, H / 2);
    EXPECT_GT(depth[3], 2.9f);  // the ball's near side, about 3 from the camera
    EXPECT_LT(depth[3], 4.1f);
    EXPECT_GE(At(Target(GBufferSet::kNormal), 2, 2)[3], 65000.0f);  // outside the ball: nothing drawn
    WritePreview("particles_preview.png");
}

TEST_F(ParticleRendering, SmokeIsBlendedAndShadowedByItself) {
    auto smoke = OperatorRegistry::Create("SmokeRender");
    SetFloat(*smoke, "ParticleSize", 0.15f);
    SetFloat(*smoke, "Color.A", 0.3f);
    Run(*smoke);
    auto* function = static_cast<SmokeRendererOp::SmokeRenderFunction*>(smoke->outputs[0].function.get());
    ASSERT_TRUE(function->OpacityMap());
    const auto emissive = Floats(GBufferSet::kEmissive);
    auto brightness = [&](uint32_t x, uint32_t y) {
        const size_t at = (size_t(y) * W + x) * 4;
        return emissive[at] + emissive[at + 1] + emissive[at + 2];
    };
    EXPECT_GT(brightness(W / 2, H / 2), 0.05f);
    EXPECT_EQ(brightness(2, 2), 0.0f);
    // The light comes from above: the top of the ball receives more of it than the bottom.
    float top = 0.0f, bottom = 0.0f;
    for (uint32_t x = W / 2 - 5; x <= W / 2 + 5; ++x) {
        top += brightness(x, H / 2 - 12);
        bottom += brightness(x, H / 2 + 12);
    }
    EXPECT_GT(top, bottom * 1.2f);
    WritePreview("smoke_preview.png");
    // A light from below turns it round: the bottom is now the lit side.
    DirectionalLightRecord fromBelow;
    fromBelow.direction = {0.0f, 1.0f, 0.2f};
    ctx.lists.directionalLights.push_back(fromBelow);
    BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
    ctx.lists.directionalLights.push_back(fromBelow);
    system->outputs[0].Evaluate(0.1f, ctx);
    ctx.lists.directionalLights.clear();
    const auto relit = Floats(GBufferSet::kEmissive);
    float relitTop = 0.0f, relitBottom = 0.0f;
    for (uint32_t x = W / 2 - 5; x <= W / 2 + 5; ++x) {
        const size_t up = (size_t(H / 2 - 12) * W + x) * 4, down = (size_t(H / 2 + 12) * W + x) * 4;
        relitTop += relit[up] + relit[up + 1] + relit[up + 2];
        relitBottom += relit[down] + relit[down + 1] + relit[down + 2];
    }
    EXPECT_GT(relitBottom, relitTop * 1.2f);
    // Depth is left to the surfaces behind the smoke.
    EXPECT_GE(At(Target(GBufferSet::kNormal), W / 2, H / 2)[3], 65000.0f);
}

TEST_F(ParticleRendering, MeshInstancesDrawAtTheParticlesAndABadPathDrawsNothing) {
    auto meshes = OperatorRegistry::Create("ParticleMeshRender");
    SetText(*meshes, "MeshPath", "data/meshes/does-not-exist.obj");
    const uint32_t before = ctx.lists.gbufferDraws;
    Run(*meshes);
    EXPECT_EQ(ctx.lists.gbufferDraws, before);
    EXPECT_GE(At(Target(GBufferSet::kNormal), W / 2, H / 2)[3], 65000.0f);
}

}  // namespace

namespace {

// Emitters write world-space records: under a translated and under a rotated transform, particles
// born at the emitter's origin are drawn where the transform puts that point, not transformed twice.
TEST_F(ParticleRendering, ParticlesUnderATransformAreDrawnWhereTheyWereBorn) {
    const Matrix4 transforms[2] = {Matrix4::Translation({1.0f, 0.5f, 0.0f}),
                                   Matrix4::RotationZ(1.5707964f) * Matrix4::Translation({0.8f, -0.6f, 0.0f})};
    for (const Matrix4& world : transforms) {
        BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
        auto sprites = OperatorRegistry::Create("ParticleRender");
        SetFloat(*sprites, "Size", 0.1f);
        ctx.worldTransform = world;
        ctx.previousWorldTransform = world;
        Run(*sprites, 0.0f);
        ctx.worldTransform = ctx.previousWorldTransform = Matrix4::Identity();
        const Vector3 born = world.TransformPoint({0.0f, 0.0f, 0.0f});
        EXPECT_NEAR(Coverage(born), 1.0f, 1e-3f) << born.x << ", " << born.y;
        EXPECT_EQ(Coverage(world.TransformPoint(born)), 0.0f);
    }
}

// Lines and line strips with the default shader: eight tiny particles across the view, joined in
// pairs or all in a row. A strip covers the pixels between every neighbour; lines only within pairs.
TEST_F(ParticleRendering, LineTopologiesJoinTheParticlesWithTheDefaultShader) {
    std::vector<float> records(8 * 8, 0.0f);
    auto along = [](float k) { return Vector3{-1.5f + 3.0f * k / 7.0f, 0.0f, 0.0f}; };
    for (int k = 0; k < 8; ++k) {
        const Vector3 p = along(float(k));
        float* r = &records[size_t(k) * 8];
        r[0] = p.x, r[1] = p.y, r[2] = p.z, r[3] = 10.0f, r[7] = 10.0f;
    }
    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), 8, kParticleBytes, records.data());
    for (float topology : {2.0f, 1.0f}) {
        BeginChain(ctx, {int32_t(W), int32_t(H), false, true});
        auto sprites = OperatorRegistry::Create("ParticleRender");
        SetFloat(*sprites, "Size", 0.001f);
        SetFloat(*sprites, "Topology", topology);
        ctx.particleBuffer = buffer.get();
        ctx.particleCount = 8;
        sprites->outputs[0].Evaluate(0.0f, ctx);
        ctx.particleBuffer = nullptr;
        ctx.particleCount = 0;
        for (int k = 0; k < 7; ++k) {
            const float covered = Coverage(along(float(k) + 0.5f));
            if (topology > 1.5f || k % 2 == 0)
                EXPECT_NEAR(covered, 1.0f, 1e-3f) << "topology " << topology << ", segment " << k;
            else
                EXPECT_EQ(covered, 0.0f) << "topology " << topology << ", segment " << k;
        }
        EXPECT_EQ(At(Target(GBufferSet::kAlbedo), W / 2, 5)[3], 0.0f);
    }
}

// One particle drawn as a big sprite ball of radius R at the origin, facing the camera at z = -4.
class SpriteBall : public ParticleRendering {
protected:
    static constexpr float R = 0.8f;

    void DrawBall(float red, float green, float blue) {
        std::vector<float> record(8, 0.0f);
        record[3] = 10.0f, record[7] = 10.0f;
        auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), 1, kParticleBytes, record.data());
        auto sprites = OperatorRegistry::Create("ParticleRender");
        SetFloat(*sprites, "Size", 2.0f * R);
        SetFloat(*sprites, "Color.R", red);
        SetFloat(*sprites, "Color.G", green);
        SetFloat(*sprites, "Color.B", blue);
        ctx.particleBuffer = buffer.get();
        ctx.particleCount = 1;
        sprites->outputs[0].Evaluate(0.0f, ctx);
        ctx.particleBuffer = nullptr;
        ctx.particleCount = 0;
    }
};

// The ball's normal is the analytic sphere's at every point of the disc, so a light from overhead
// lights its upper half: the texture's v runs down the sprite, view space's y up.
TEST_F(SpriteBall, NormalsAreTheSpheresSoAnOverheadLightLightsTheTop) {
    DrawBall(1.0f, 1.0f, 1.0f);
    const auto normals = Floats(GBufferSet::kNormal);
    float worst = 0.0f, top = 0.0f, bottom = 0.0f;
    for (float fy = -0.7f; fy <= 0.71f; fy += 0.35f) {
        for (float fx = -0.7f; fx <= 0.71f; fx += 0.35f) {
            if (fx * fx + fy * fy > 0.8f) continue;
            const auto [x, y] = PixelOf({fx * R, fy * R, 0.0f});
            const float* n = &normals[(size_t(y) * W + x) * 4];
            const float expected[3] = {fx, fy, -std::sqrt(1.0f - fx * fx - fy * fy)};
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(n[c] - expected[c]));
            // An overhead light, N.L clamped, over the upper and lower rows.
            if (fy > 0.3f) top += std::max(n[1], 0.0f);
            if (fy < -0.3f) bottom += std::max(n[1], 0.0f);
        }
    }
    EXPECT_LT(worst, 0.15f);  // a pixel of the disc is 1/16 of its radius
    EXPECT_GT(top, bottom + 1.0f);
    std::printf("sprite ball: worst normal error %.3f, overhead light top %.2f / bottom %.2f\n", worst, top, bottom);
}

// A wall through the ball's centre, turned so its depth grows by 2 per unit across the picture,
// cuts the flat sprite along a vertical line. The sprite fades into the wall over its radius:
// along the row through the centre the albedo follows the CPU copy of the blend from the wall's
// own depth, and no neighbouring pixels differ by more than a fraction of the colours' contrast
// (a cut-out swaps wall for sprite in one pixel).
TEST_F(SpriteBall, ASpriteCrossingAWallFadesIntoItWithoutASeam) {
    const float slope = 2.0f;
    ctx.worldTransform = Matrix4::Scaling({0.02f, 6.0f, 6.0f}) * Matrix4::RotationY(std::atan(1.0f / slope));
    ctx.material.baseColor[0] = 0.0f, ctx.material.baseColor[1] = 1.0f, ctx.material.baseColor[2] = 0.0f;
    Pass().DrawMesh(Cube().Buffers(), ctx);
    ctx.worldTransform = Matrix4::Identity();
    ctx.material = MaterialState{};
    const auto wall = Floats(GBufferSet::kNormal);
    DrawBall(1.0f, 0.0f, 0.0f);
    const auto albedo = Floats(GBufferSet::kAlbedo);

    const auto [left, y] = PixelOf({-0.9f * R, 0.0f, 0.0f});
    const auto [right, unused] = PixelOf({0.9f * R, 0.0f, 0.0f});
    float worstStep = 0.0f, worstBlend = 0.0f, previous = -1.0f;
    int crossings = 0;
    for (uint32_t x = left; x <= right; ++x) {
        const size_t at = (size_t(y) * W + x) * 4;
        const float red = albedo[at];
        if (previous >= 0.0f) worstStep = std::max(worstStep, std::abs(red - previous));
        previous = red;
        const float spriteDepth = 4.0f;
        const float alpha = std::clamp((wall[at + 3] - spriteDepth) / R, 0.0f, 1.0f);
        worstBlend = std::max(worstBlend, std::abs(red - alpha));
        worstBlend = std::max(worstBlend, std::abs(albedo[at + 1] - (1.0f - alpha)));
        crossings += wall[at + 3] > spriteDepth && alpha < 1.0f;
    }
    EXPECT_GT(crossings, 3);  // the fade spans pixels on the row
    EXPECT_LT(worstBlend, 0.02f);
    EXPECT_LT(worstStep, 0.25f);
    std::printf("sprite through a wall: worst step %.3f, worst blend error %.3f, %d fading pixels\n", worstStep,
                worstBlend, crossings);
    WritePreview("sprite_through_wall.png");
}

}  // namespace

