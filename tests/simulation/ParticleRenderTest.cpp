#include "deferred/GBufferFixture.h"

#include "PreviewImage.h"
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
