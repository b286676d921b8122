// Two small lit frames written into the build folder (docs/lighting_day.png and
// docs/lighting_night.png are copies): a daylight scene with the sun's cascaded shadows and image
// lighting from the shipped sky cube on rough and polished spheres, and a night scene with a
// shadowing spot light in haze, coloured point lights and emission. Exposure and the sRGB curve
// are applied here, as the tone-mapping pass would.
#include <algorithm>

#include "LightingFixture.h"
#include "common/Pictures.h"
#include "device/MeshLoader.h"
#include "deferred/MeshBuilder.h"

class LightingPictureTest : public LightingTest {
protected:
    static constexpr int W = 320, H = 180;

    void SetUp() override {
        LightingTest::SetUp();
        StartChain(W, H, {0, 2.2f, -6.5f});
        LookFrom({0, 2.2f, -6.5f}, {0, -0.28f, 1});
        box_ = CreateCubeMesh(adapter(), true);
        MeshBuilder builder;
        BuildSphere(builder, 32, false);
        sphere_ = builder.Pack(adapter(), MeshVertexFormat::WithTangent);
    }

    void Material(float r, float g, float b, float roughness, float metalness, float ibl = 1.0f) {
        ctx.material = MaterialState{};
        ctx.material.baseColor[0] = r, ctx.material.baseColor[1] = g, ctx.material.baseColor[2] = b;
        for (int i = 0; i < 3; ++i) ctx.material.specularColor[i] = 0.04f;
        ctx.material.roughness = roughness;
        ctx.material.metalness = metalness;
        ctx.material.emissiveColor[3] = ibl;
    }
    void Draw(LoadedMeshBuffers& mesh, const Matrix4& world, bool casts = true) {
        ctx.worldTransform = world;
        ctx.previousWorldTransform = world;
        Pass().DrawMesh(mesh.Buffers(), ctx);
        if (casts) ctx.lists.RecordShadowCaster(mesh.Buffers(), world);
        ctx.worldTransform = Matrix4::Identity();
        ctx.previousWorldTransform = ctx.worldTransform;
    }
    void Scene(float ibl) {
        Material(0.55f, 0.55f, 0.52f, 0.8f, 0.0f, ibl);
        Draw(*box_, Matrix4::Scaling({30, 0.2f, 60}) * Matrix4::Translation({0, -0.1f, 20}), false);
        for (int i = 0; i < 4; ++i) {
            const float roughness = 0.1f + 0.28f * float(i);
            Material(0.9f, 0.6f, 0.3f, roughness, 1.0f, ibl);
            Draw(*sphere_, Matrix4::Scaling({1.2f, 1.2f, 1.2f}) * Matrix4::Translation({-2.7f + 1.8f * float(i), 0.6f, 0.5f}));
        }
        Material(0.15f, 0.35f, 0.8f, 0.5f, 0.0f, ibl);
        Draw(*box_, Matrix4::RotationY(0.6f) * Matrix4::Scaling({1.5f, 2.5f, 1.5f}) * Matrix4::Translation({3.2f, 1.25f, 5.0f}));
        Material(0.8f, 0.2f, 0.15f, 0.4f, 0.0f, ibl);
        Draw(*box_, Matrix4::RotationY(-0.4f) * Matrix4::Scaling({2.0f, 3.0f, 2.0f}) * Matrix4::Translation({-4.0f, 1.5f, 16.0f}));
        Material(0.8f, 0.8f, 0.8f, 0.3f, 0.0f, ibl);
        Draw(*box_, Matrix4::Scaling({0.4f, 4.0f, 0.4f}) * Matrix4::Translation({1.0f, 2.0f, 26.0f}));
    }
    void Save(const char* name, float exposure) {
        std::vector<uint8_t> rgb(size_t(W) * H * 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Rgb c = At(x, y);
                uint8_t* out = &rgb[(size_t(y) * W + x) * 3];
                // Exposure and a simple shoulder so the sun's reflections do not clip hard.
                auto map = [exposure](float v) { v *= exposure; return v / (1.0f + 0.15f * v); };
                out[0] = EncodeSrgb8(map(c.r));
                out[1] = EncodeSrgb8(map(c.g));
                out[2] = EncodeSrgb8(map(c.b));
            }
        EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/" + name, W, H, rgb));
    }

    std::unique_ptr<LoadedMeshBuffers> box_, sphere_;
};

TEST_F(LightingPictureTest, DaylightWithCascadedShadowsAndImageLighting) {
    // From the left, where the shadows fall.
    LookFrom({-7.0f, 3.2f, -4.0f}, {7.5f, -2.7f, 8.0f});
    Scene(1.0f);
    // The sky cube's sun: azimuth 135, elevation 35 degrees; the light travels away from it.
    const float az = 135.0f * 0.0174533f, el = 35.0f * 0.0174533f;
    const Vector3 toSun{std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
    DirectionalLightRecord sun;
    sun.direction = -toSun;
    sun.color[0] = 3.0f, sun.color[1] = 2.8f, sun.color[2] = 2.5f;
    sun.castsShadows = 1;
    ctx.lists.directionalLights.push_back(sun);
    Light();
    Save("lighting_day.png", 0.45f);
    // The floor in front of the spheres is lit; away from the sun behind the blue box and
    // under the third sphere it lies in shadow.
    const Rgb open = AtWorld({0.0f, 0.0f, -1.5f});
    EXPECT_GT(open.r, 2.0f * AtWorld({2.0f, 0.0f, 6.3f}).r);
    EXPECT_GT(open.r, 2.0f * AtWorld({0.29f, 0.0f, 1.11f}).r);
}

TEST_F(LightingPictureTest, NightWithAScatteringSpotAndPointLights) {
    Scene(0.05f);
    SpotLightRecord spot;
    spot.position = {-1.0f, 6.0f, 1.0f};
    spot.direction = Normalize(Vector3{0.15f, -1.0f, 0.25f});
    spot.color[0] = 30.0f, spot.color[1] = 27.0f, spot.color[2] = 22.0f;
    spot.angle = 50.0f;
    spot.farPlane = 12.0f;
    spot.castsShadows = 1;
    spot.scattering[0] = 0.15f, spot.scattering[1] = 0.6f, spot.scattering[2] = 1.0f, spot.scattering[3] = 1.0f;
    spot.scatteringSteps = 32;
    ctx.lists.spotLights.push_back(spot);
    const float colours[3][3] = {{1.0f, 0.3f, 0.1f}, {0.2f, 0.5f, 1.0f}, {0.3f, 1.0f, 0.4f}};
    for (int i = 0; i < 3; ++i) {
        PointLightRecord point;
        point.position = {-3.5f + 3.5f * float(i), 0.8f, 3.0f + 2.0f * float(i)};
        point.color[0] = colours[i][0], point.color[1] = colours[i][1], point.color[2] = colours[i][2];
        point.radius = 4.0f;
        point.brightness = 3.0f;
        point.scattering[0] = 0.2f, point.scattering[1] = 0.3f, point.scattering[2] = 1.0f;
        ctx.lists.pointLights.push_back(point);
    }
    Light();
    Save("lighting_night.png", 0.8f);
    // The haze in the spot's cone above the spheres glows even where no surface is lit.
    EXPECT_GT(AtWorld({-0.7f, 4.0f, 1.6f}).r, 0.01f);
}
