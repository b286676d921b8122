// Lit images read back from small targets: the punctual-light convention, the light volumes'
// reach, both shadow cascades, the spot cone and its shadow, and the composite's edge cases.
#include "LightingFixture.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "deferred/MeshBuilder.h"
#include "scene/InstancedPart.h"

namespace {

DirectionalLightRecord Directional(const Vector3& direction, float brightness = 1.0f, bool shadows = false) {
    DirectionalLightRecord light;
    light.direction = direction;
    light.color[0] = light.color[1] = light.color[2] = brightness;
    light.castsShadows = shadows ? 1 : 0;
    return light;
}

SpotLightRecord Spot(const Vector3& position, const Vector3& direction, float angle, float farPlane, bool shadows) {
    SpotLightRecord light;
    light.position = position;
    light.direction = Normalize(direction);
    light.color[0] = light.color[1] = light.color[2] = 10.0f;
    light.angle = angle;
    light.farPlane = farPlane;
    light.castsShadows = shadows ? 1 : 0;
    light.scatteringSteps = 32;
    return light;
}

}  // namespace

TEST_F(LightingTest, WhiteSurfaceFacingAWhiteLightIsExactlyOne) {
    WhiteMatte();
    DrawWall();
    ctx.lists.directionalLights.push_back(Directional({0, 0, 1}));
    Light();
    const Rgb c = At(32, 16);
    EXPECT_NEAR(c.r, 1.0f, 0.01f);
    EXPECT_NEAR(c.g, 1.0f, 0.01f);
    EXPECT_NEAR(c.b, 1.0f, 0.01f);
    EXPECT_EQ(c.a, 1.0f);
}

TEST_F(LightingTest, DirectionalRadianceFollowsColourBrightnessAndCosine) {
    WhiteMatte();
    ctx.material.baseColor[1] = 0.5f;
    DrawWall();
    // 60 degrees from the normal: N.L = 0.5.
    DirectionalLightRecord light = Directional({std::sin(1.0471976f), 0, std::cos(1.0471976f)});
    light.color[0] = 2.0f, light.color[1] = 2.0f, light.color[2] = 0.5f;
    ctx.lists.directionalLights.push_back(light);
    Light();
    const Rgb c = At(32, 16);
    // Lambert: albedo x colour x N.L; the rough surface adds a little specular at 60 degrees.
    EXPECT_NEAR(c.r, 1.0f, 0.04f);
    EXPECT_NEAR(c.g, 0.5f, 0.03f);
    EXPECT_NEAR(c.b, 0.25f, 0.02f);
    // Nothing drawn outside the wall stays black; a light from behind gives nothing.
    ctx.lists.directionalLights.clear();
    ctx.lists.directionalLights.push_back(Directional({0, 0, -1}));
    Light();
    EXPECT_EQ(At(32, 16).r, 0.0f);
}

TEST_F(LightingTest, EmissionIsAddedAndEachEvaluatedLightAddsItsShare) {
    WhiteMatte();
    ctx.material.emissiveColor[0] = 0.25f;
    DrawWall();
    ctx.lists.directionalLights.push_back(Directional({0, 0, 1}));
    ctx.lists.directionalLights.push_back(Directional({0, 0, 1}));
    Light();
    EXPECT_NEAR(At(32, 16).r, 2.25f, 0.03f);
    EXPECT_NEAR(At(32, 16).g, 2.0f, 0.03f);
}

TEST_F(LightingTest, PointLightReachesZeroAtItsRadius) {
    StartChain(96, 96);
    WhiteMatte();
    DrawWall();
    PointLightRecord light;
    light.position = {0, 0, -1};
    light.color[0] = light.color[1] = light.color[2] = 1.0f;
    light.radius = 1.5f;
    light.brightness = 2.0f;
    ctx.lists.pointLights.push_back(light);
    Light();
    // Wall points at distance d from the light: d^2 = 0.95^2 + x^2.
    auto at = [&](float d) { return AtWorld({std::sqrt(d * d - 0.95f * 0.95f), 0, -0.05f}).r; };
    EXPECT_GT(at(0.96f), 0.5f);
    EXPECT_GT(at(1.2f), 0.0f);
    EXPECT_LT(at(1.2f), at(0.96f));
    EXPECT_LT(at(1.45f), 0.02f);
    EXPECT_EQ(at(1.6f), 0.0f);
    EXPECT_EQ(at(1.8f), 0.0f);
    EXPECT_EQ(Manager().Drawn().point > 0, true);
}

TEST_F(LightingTest, SpotLightLightsOnlyInsideItsConeFromOutsideAndInside) {
    StartChain(96, 96);
    WhiteMatte();
    DrawWall();
    // Outside: the eye is behind the light. Half angle 15 degrees: a disc of radius 0.54 at 2 m.
    ctx.lists.spotLights.push_back(Spot({0, 0, -2.05f}, {0, 0, 1}, 30.0f, 10.0f, false));
    Light();
    EXPECT_GT(AtWorld({0, 0, -0.05f}).r, 0.5f);
    EXPECT_GT(AtWorld({0.3f, 0.2f, -0.05f}).r, 0.5f);
    EXPECT_EQ(AtWorld({0.8f, 0, -0.05f}).r, 0.0f);
    EXPECT_EQ(AtWorld({0, -0.9f, -0.05f}).r, 0.0f);

    // Inside: the eye sits on the cone's axis between the light and the wall, so the cone's
    // near faces are behind it and only the far ones can be drawn.
    ctx.lists.spotLights.clear();
    ctx.lists.spotLights.push_back(Spot({0, 0, -4.0f}, {0, 0, 1}, 40.0f, 10.0f, false));
    const int before = Manager().Drawn().spot;
    Light();
    EXPECT_EQ(Manager().Drawn().spot, before + 1);
    EXPECT_GT(AtWorld({0, 0, -0.05f}).r, 0.2f);
    EXPECT_EQ(AtWorld({1.5f, 0, -0.05f}).r, 0.0f);
}

TEST_F(LightingTest, SpotShadowFallsBehindACaster) {
    StartChain(96, 96);
    WhiteMatte();
    DrawWall();
    auto box = CreateCubeMesh(adapter(), false);
    // A 0.2 m box halfway between the light and the wall shades a 0.4 m square on it.
    ctx.lists.RecordShadowCaster(box->Buffers(), Matrix4::Scaling({0.2f, 0.2f, 0.2f}) * Matrix4::Translation({0, 0, -1.05f}));
    ctx.lists.spotLights.push_back(Spot({0, 0, -2.05f}, {0, 0, 1}, 40.0f, 10.0f, true));
    const int renders = Manager().SpotShadows().RenderCount();
    Light();
    EXPECT_EQ(Manager().SpotShadows().RenderCount(), renders + 1);
    const float lit = AtWorld({0.45f, 0.0f, -0.05f}).r;
    EXPECT_GT(lit, 0.3f);
    EXPECT_LT(AtWorld({0, 0, -0.05f}).r, 0.1f * lit);
    EXPECT_LT(AtWorld({0.1f, 0.1f, -0.05f}).r, 0.1f * lit);
}

TEST_F(LightingTest, DirectionalShadowFallsBelowCastersInBothCascades) {
    StartChain(160, 96, {0, 3, -5});
    LookFrom({0, 3, -5}, {0, -0.25f, 1});
    WhiteMatte();
    DrawFloor();
    auto box = CreateCubeMesh(adapter(), false);
    // Casters 1 m above the floor, one in each cascade's slice of the view (about 8 m and 35 m
    // from the eye); the light comes straight down.
    const Vector3 nearCaster{0, 1, 3}, farCaster{-2, 1, 30};
    ctx.lists.RecordShadowCaster(box->Buffers(), Matrix4::Scaling({1, 0.2f, 1}) * Matrix4::Translation(nearCaster));
    ctx.lists.RecordShadowCaster(box->Buffers(), Matrix4::Scaling({3, 0.2f, 3}) * Matrix4::Translation(farCaster));
    ctx.lists.directionalLights.push_back(Directional({0, -1, 0}, 1.0f, true));
    const int renders = Manager().Cascades().RenderCount();
    Light();
    EXPECT_EQ(Manager().Cascades().RenderCount(), renders + 1);

    const float lit = AtWorld({2.5f, 0, 3}).r;
    EXPECT_NEAR(lit, 1.0f, 0.05f);
    EXPECT_LT(AtWorld({0, 0, 3}).r, 0.1f);
    EXPECT_NEAR(AtWorld({0, 0, 4.5f}).r, 1.0f, 0.05f);
    EXPECT_NEAR(AtWorld({0, 0, 1.5f}).r, 1.0f, 0.05f);
    EXPECT_LT(AtWorld({-2, 0, 30}).r, 0.1f);
    EXPECT_NEAR(AtWorld({2.5f, 0, 30}).r, 1.0f, 0.05f);
}

TEST_F(LightingTest, ALightWithoutShadowsRendersNoShadowMap) {
    WhiteMatte();
    DrawWall();
    auto box = CreateCubeMesh(adapter(), false);
    ctx.lists.RecordShadowCaster(box->Buffers(), Matrix4::Scaling({0.5f, 0.5f, 0.5f}) * Matrix4::Translation({0, 0, -1}));
    ctx.lists.directionalLights.push_back(Directional({0, 0, 1}, 1.0f, false));
    const int cascades = Manager().Cascades().RenderCount();
    Light();
    EXPECT_EQ(Manager().Cascades().RenderCount(), cascades);
    // The caster shades nothing.
    EXPECT_NEAR(At(32, 16).r, 1.0f, 0.01f);
}

TEST_F(LightingTest, DisabledLightsAreNotDrawn) {
    WhiteMatte();
    DrawWall();
    DirectionalLightRecord light = Directional({0, 0, 1});
    light.enabled = 0;
    ctx.lists.directionalLights.push_back(light);
    Light();
    EXPECT_EQ(At(32, 16).r, 0.0f);
}

TEST_F(LightingTest, LightFromTheRightLightsTheRightSideOfABox) {
    StartChain(96, 96);
    WhiteMatte();
    // A box turned 45 degrees about Y shows the camera one face towards -X and one towards +X.
    DrawBox(Matrix4::RotationY(0.7853982f));
    ctx.lists.directionalLights.push_back(Directional({-1, 0, 0}));
    Light();
    const Rgb right = AtWorld({0.3f, 0, -0.35f}), left = AtWorld({-0.3f, 0, -0.35f});
    EXPECT_GT(right.r, 0.5f);
    EXPECT_LT(left.r, 0.05f);
    const auto [rx, ry] = PixelOf({0.3f, 0, -0.35f});
    EXPECT_GT(rx, 48);
    (void)ry;
}

TEST_F(LightingTest, ScatteringLightsTheHazeAroundALightOnlyWhenAsked) {
    StartChain(96, 96);
    // Nothing drawn: only the medium can send light back.
    PointLightRecord point;
    point.position = {0, 0, 2};
    point.color[0] = point.color[1] = point.color[2] = 1.0f;
    point.radius = 1.5f;
    point.brightness = 4.0f;
    point.scattering[0] = 0.3f;  // density
    ctx.lists.pointLights.push_back(point);
    Light();
    EXPECT_EQ(AtWorld({0, 0, 2}).r, 0.0f);  // multiplier 0: no scattering

    ctx.lists.pointLights[0].scattering[1] = 1.0f;
    Light();
    const float centre = AtWorld({0, 0, 2}).r, edge = AtWorld({1.2f, 0, 2}).r;
    EXPECT_GT(centre, 0.05f);
    EXPECT_GT(centre, edge);
    EXPECT_EQ(AtWorld({1.8f, 0, 2}).r, 0.0f);  // outside the light's sphere

    // A spot light's haze stays inside its cone.
    ctx.lists.pointLights.clear();
    SpotLightRecord spot;
    spot.position = {0, 1.5f, 2};
    spot.direction = {0, -1, 0};
    spot.color[0] = spot.color[1] = spot.color[2] = 10.0f;
    spot.angle = 30.0f;
    spot.farPlane = 4.0f;
    spot.scattering[0] = 0.3f, spot.scattering[1] = 1.0f, spot.scattering[2] = 1.0f;
    spot.scatteringSteps = 8;
    ctx.lists.spotLights.push_back(spot);
    Light();
    // The view ray crosses the cone for a short stretch of its march: faint, but there.
    EXPECT_GT(AtWorld({0, 0, 2}).r, 0.001f);
    EXPECT_EQ(AtWorld({1.2f, 0.8f, 2}).r, 0.0f);
}

namespace {

// The light a spot light's medium sends towards the eye along one ray, marched finely on the CPU:
// in-scattering integrated step by step as (S - S exp(-sigma dt)) / sigma and dimmed by the medium
// already crossed, with the shader's cone edge, range window and phase function.
float SpotInScatteringReference(const Vector3& eye, const Vector3& dir, const SpotLightRecord& spot) {
    const float kPi = 3.14159265f, g = 0.3f;
    const float sigma = spot.scattering[0], cosAngle = std::cos(spot.angle * kPi / 360.0f);
    const float inner = cosAngle + (1.0f - cosAngle) * 0.1f;
    const float ds = 0.0005f, stepTransmittance = std::exp(-sigma * ds);
    float transmittance = 1.0f, sum = 0.0f;
    for (float s = 0.5f * ds; s < 20.0f; s += ds) {
        const Vector3 v = eye + dir * s - spot.position;
        const float d = Length(v);
        const float cosine = Dot(v, spot.direction) / d;
        if (cosine <= cosAngle || d >= spot.farPlane) continue;
        const float edge = std::clamp((cosine - cosAngle) / (inner - cosAngle), 0.0f, 1.0f);
        const float x = d / spot.farPlane, window = std::clamp(1.0f - x * x * x * x, 0.0f, 1.0f);
        const float attenuation = std::pow(edge * edge * window * window / (d * d + 1.0f), spot.scattering[2]);
        const float mu = -Dot(dir, v) / d, h = 1.0f + g * g - 2.0f * g * mu;
        const float phase = (1.0f - g * g) / (4.0f * kPi * h * std::sqrt(h));
        sum += transmittance * attenuation * phase * (1.0f - stepTransmittance);
        transmittance *= stepTransmittance;
    }
    return spot.color[0] * sum * spot.scattering[1] * 4.0f * kPi;
}

}  // namespace

// A beam seen side-on in an empty room: smooth (no per-pixel dither left by the jittered march)
// and as bright as a fine CPU march of the same medium.
TEST_F(LightingTest, ScatteredBeamIsSmoothAndMatchesAFineMarch) {
    const int size = 128;
    StartChain(size, size);
    SpotLightRecord spot = Spot({0, 1.5f, 0.5f}, {0, -1, 0}, 50.0f, 4.0f, false);
    spot.scattering[0] = 0.3f, spot.scattering[1] = 1.0f, spot.scattering[2] = 1.0f;
    ctx.lists.spotLights.push_back(spot);
    Light();

    // Inside the cone, away from its soft edge: |x| < 0.25 m, -0.6 m < y < 0.8 m at the light's depth.
    const auto [x0, y0] = PixelOf({-0.25f, 0.8f, 0.5f});
    const auto [x1, y1] = PixelOf({0.25f, -0.6f, 0.5f});
    double sum = 0.0, residual2 = 0.0;
    int count = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float local = 0.0f;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) local += At(x + i, y + j).r / 25.0f;
            const float r = At(x, y).r - local;
            sum += At(x, y).r, residual2 += double(r) * r, ++count;
        }
    const double mean = sum / count, noise = std::sqrt(residual2 / count) / mean;
    std::printf("beam: mean %.4f, relative deviation from the 5x5 mean %.5f\n", mean, noise);
    EXPECT_LT(noise, 0.02);

    const float tanHalf = std::tan(30.0f * 3.14159265f / 180.0f);
    float worst = 0.0f;
    for (int y = y0; y <= y1; y += 6)
        for (int x = x0; x <= x1; x += 4) {
            const float nx = (float(x) + 0.5f) / size * 2.0f - 1.0f, ny = 1.0f - (float(y) + 0.5f) / size * 2.0f;
            const float expected =
                SpotInScatteringReference({0, 0, -3}, Normalize(Vector3{nx * tanHalf, ny * tanHalf, 1.0f}), spot);
            worst = std::max(worst, std::fabs(At(x, y).r / expected - 1.0f));
        }
    std::printf("beam: worst relative error against the fine march %.4f\n", worst);
    EXPECT_LT(worst, 0.1f);
}

// The medium dims the surface behind it by exp(-sigma d) over the stretch d of the view ray
// inside the light's volume. A black light scatters nothing, so the wall's ratio is that alone.
TEST_F(LightingTest, MediumDimsWhatLiesBehindByItsTransmittance) {
    WhiteMatte();
    DrawWall();
    ctx.lists.directionalLights.push_back(Directional({0, 0, 1}));
    Light();
    const float clear = At(32, 16).r;
    ASSERT_GT(clear, 0.5f);

    // The eye inside a wide cone whose apex lies behind it: 2.95 m of medium up to the wall's face.
    SpotLightRecord spot = Spot({0, 0, -4}, {0, 0, 1}, 90.0f, 10.0f, false);
    spot.color[0] = spot.color[1] = spot.color[2] = 0.0f;
    spot.scattering[0] = 0.5f, spot.scattering[1] = 1.0f, spot.scattering[2] = 1.0f;
    ctx.lists.spotLights.push_back(spot);
    Light();
    const float spotRatio = At(32, 16).r / clear, spotExpected = std::exp(-0.5f * 2.95f);
    std::printf("spot medium: transmittance %.4f, expected %.4f\n", spotRatio, spotExpected);
    EXPECT_NEAR(spotRatio, spotExpected, 0.05f * spotExpected);

    // A point light's sphere of radius 0.8 crossed through its centre: 1.6 m of medium.
    ctx.lists.spotLights.clear();
    PointLightRecord point;
    point.position = {0, 0, -1};
    point.radius = 0.8f;
    point.brightness = 1.0f;
    point.scattering[0] = 0.6f, point.scattering[1] = 1.0f, point.scattering[2] = 1.0f;
    ctx.lists.pointLights.push_back(point);
    Light();
    const float pointRatio = At(32, 16).r / clear, pointExpected = std::exp(-0.6f * 1.6f);
    std::printf("point medium: transmittance %.4f, expected %.4f\n", pointRatio, pointExpected);
    EXPECT_NEAR(pointRatio, pointExpected, 0.05f * pointExpected);
}

TEST_F(LightingTest, ShadowsTouchTheirCasterAndLitSurfacesShowNoAcne) {
    StartChain(160, 96, {0, 2.5f, -4});
    LookFrom({0, 2.5f, -4}, {0, -0.5f, 1});
    WhiteMatte();
    DrawFloor();
    // A box standing on the floor, the light low from the left: the shadow starts at its foot.
    auto box = CreateCubeMesh(adapter(), false);
    const Matrix4 world = Matrix4::Scaling({1, 1, 1}) * Matrix4::Translation({0, 0.5f, 1});
    DrawBox(world);
    ctx.lists.RecordShadowCaster(box->Buffers(), world);
    ctx.lists.directionalLights.push_back(Directional(Normalize({1, -0.6f, 0}), 1.0f, true));
    Light();
    // N.L of the floor = sin of the light's elevation.
    const float expected = 0.6f / std::sqrt(1.36f);
    for (float x : {-2.0f, -1.2f, 3.5f}) EXPECT_NEAR(AtWorld({x, 0, 1}).r, expected, 0.03f) << x;
    for (float z : {0.2f, 1.8f, 4.0f}) EXPECT_NEAR(AtWorld({-1.5f, 0, z}).r, expected, 0.03f) << z;
    EXPECT_LT(AtWorld({0.65f, 0, 1}).r, 0.1f * expected);
    EXPECT_LT(AtWorld({1.2f, 0, 1}).r, 0.1f * expected);
}

// ---- Shadow caster kinds -------------------------------------------------------------------------
// Four boxes in a ring under a turned, scaled group transform, recorded as one instanced caster
// (plain placement, or the growing steps of a repeated copy), or as cloth whose positions are the
// box's own vertices, must shade the floor exactly where the same boxes recorded as plain meshes do.

namespace {

enum class CasterKind { Instanced, RepeatedInstanced, Cloth };
enum class ShadowLight { NearCascade, FarCascade, Spot };

struct CasterCase {
    CasterKind kind;
    ShadowLight light;
};

std::string CasterCaseName(const testing::TestParamInfo<CasterCase>& info) {
    static const char* kinds[] = {"Instanced", "RepeatedInstanced", "Cloth"};
    static const char* lights[] = {"NearCascade", "FarCascade", "Spot"};
    return std::string(kinds[int(info.param.kind)]) + "In" + lights[int(info.param.light)];
}

class ShadowCasterKindTest : public LightingTest, public testing::WithParamInterface<CasterCase> {
protected:
    // Pixels darker than half the unshadowed light.
    std::vector<bool> ShadowMask(const std::vector<ShadowCaster>& casters, const std::vector<Rgb>& unshadowed) {
        ctx.lists.shadowCasters = casters;
        Light();
        std::vector<bool> mask(pixels_.size());
        for (size_t i = 0; i < pixels_.size(); ++i) mask[i] = pixels_[i].r < 0.5f * unshadowed[i].r;
        return mask;
    }
};

TEST_P(ShadowCasterKindTest, CastsTheShadowOfTheSamePlainMeshes) {
    const CasterCase c = GetParam();
    // The group floats above the floor in the chosen cascade's slice of the view (about 7 m or
    // 28 m deep), or below the spot light; no copy stands at its origin.
    const bool far = c.light == ShadowLight::FarCascade;
    const Vector3 eye = far ? Vector3{0, 12, 0} : Vector3{0, 3, -5};
    StartChain(128, 96, eye);
    LookFrom(eye, far ? Vector3{0, -0.5f, 1} : Vector3{0, -0.25f, 1});
    WhiteMatte();
    DrawFloor();
    const float k = far ? 4.0f : 1.0f;
    const Vector3 centre = far ? Vector3{0, 4, 28} : Vector3{0, 1, 4};
    const Matrix4 group = Matrix4::RotationY(0.5f) * Matrix4::Scaling({k, k, k}) * Matrix4::Translation(centre);
    if (c.light == ShadowLight::Spot)
        ctx.lists.spotLights.push_back(Spot({0.5f, 6, 4}, {0, -1, 0.1f}, 90.0f, 20.0f, true));
    else
        ctx.lists.directionalLights.push_back(Directional(Normalize({0.3f, -1, 0.2f}), 1.0f, true));

    std::vector<Matrix4> copies;
    for (int i = 0; i < 4; ++i) {
        const float a = float(i) * 1.5707963f;
        Matrix4 copy = Matrix4::Scaling({0.6f, 0.6f, 0.6f}) * Matrix4::Translation({1.5f * std::cos(a), 0, 1.5f * std::sin(a)});
        if (c.kind == CasterKind::RepeatedInstanced)
            copy = Matrix4::Scaling({1 + 0.2f * i, 1, 1}) * Matrix4::RotationY(0.3f * float(i)) * copy;
        copies.push_back(copy);
    }
    auto box = CreateCubeMesh(adapter(), true);
    std::vector<ShadowCaster> plain;
    for (const Matrix4& copy : copies) {
        ShadowCaster caster;
        caster.mesh = &box->Buffers();
        caster.world = copy * group;
        plain.push_back(caster);
    }

    InstancedPart instanced;
    ASSERT_TRUE(instanced.Prepare(adapter(), *box, 4));
    instanced.Write(copies);
    MeshBuilder builder;
    BuildBox(builder);
    const std::vector<uint8_t> vertices = builder.PackVertices(MeshVertexFormat::WithTangent);
    auto clothPositions = GpuResource::CreateStructuredBuffer(&adapter(), uint32_t(builder.VertexCount()), 44,
                                                              vertices.data());
    MeshBuffers clothMesh = box->Buffers();
    clothMesh.layout = nullptr;
    for (GpuResource*& stream : clothMesh.vertexBuffers) stream = nullptr;

    FrameLists kind;
    if (c.kind == CasterKind::Cloth) {
        for (const ShadowCaster& p : plain) kind.RecordClothShadowCaster(clothMesh, p.world, clothPositions.get());
    } else {
        kind.RecordInstancedShadowCaster(instanced.Buffers(), group, 4);
    }

    Light();
    const std::vector<Rgb> unshadowed = pixels_;
    const std::vector<bool> expected = ShadowMask(plain, unshadowed);
    const std::vector<bool> actual = ShadowMask(kind.shadowCasters, unshadowed);
    int shaded = 0, differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        shaded += expected[i];
        differing += expected[i] != actual[i];
    }
    ASSERT_GT(shaded, 40) << "the plain boxes shade the floor";
    EXPECT_LE(differing, 6 + shaded / 20) << shaded << " pixels shaded by the plain boxes";
}

INSTANTIATE_TEST_SUITE_P(AllKindsAndMaps, ShadowCasterKindTest,
                         testing::Values(CasterCase{CasterKind::Instanced, ShadowLight::NearCascade},
                                         CasterCase{CasterKind::Instanced, ShadowLight::FarCascade},
                                         CasterCase{CasterKind::Instanced, ShadowLight::Spot},
                                         CasterCase{CasterKind::RepeatedInstanced, ShadowLight::NearCascade},
                                         CasterCase{CasterKind::RepeatedInstanced, ShadowLight::FarCascade},
                                         CasterCase{CasterKind::RepeatedInstanced, ShadowLight::Spot},
                                         CasterCase{CasterKind::Cloth, ShadowLight::NearCascade},
                                         CasterCase{CasterKind::Cloth, ShadowLight::FarCascade},
                                         CasterCase{CasterKind::Cloth, ShadowLight::Spot}),
                         CasterCaseName);

}  // namespace
