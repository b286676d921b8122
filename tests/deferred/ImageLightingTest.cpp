// The split-sum lookup against CPU integrations, the environment-cube builder, and image-based
// lighting under a uniform environment (a white furnace: every energy-conserving surface that
// reflects all it receives returns the environment's radiance).
#include <nlohmann/json.hpp>

#include "LightingFixture.h"
#include "deferred/EnvironmentCube.h"
#include "deferred/PbrReference.h"
#include "device/assets/DdsReader.h"
#include "device/assets/TextureImage.h"
#include "base/HalfFloat.h"

// Each of nine roughness and N.V pairs is checked twice: 65536 importance samples against a
// 1200-step quadrature. The bias tolerance is half the scale's because the bias values are small.
TEST(SplitSumReference, ImportanceSamplingAgreesWithQuadrature) {
    for (float roughness : {0.35f, 0.6f, 1.0f})
        for (float nv : {0.15f, 0.5f, 0.95f}) {
            const auto sampled = pbr::SpecularScaleBias(nv, roughness, 1u << 16);
            const auto quadrature = pbr::SpecularScaleBiasQuadrature(nv, roughness, 1200);
            EXPECT_NEAR(sampled[0], quadrature[0], 0.01f) << nv << " " << roughness;
            EXPECT_NEAR(sampled[1], quadrature[1], 0.005f) << nv << " " << roughness;
        }
    // Smooth surfaces seen head-on reflect F0 alone.
    const auto smooth = pbr::SpecularScaleBias(1.0f, 0.02f, 4096);
    EXPECT_NEAR(smooth[0], 1.0f, 0.01f);
    EXPECT_NEAR(smooth[1], 0.0f, 0.01f);
}

TEST_F(LightingTest, LookupTextureMatchesTheCpuIntegration) {
    GpuResource* lookup = Manager().LookupTexture();
    ASSERT_NE(lookup, nullptr);
    ASSERT_EQ(lookup->Width(), 512u);
    const std::vector<uint8_t> bytes = ReadBack(*lookup);
    // Only the width is asserted, so the row pitch assumes 512 rows. Any padding the readback adds
    // to each row is kept in the pitch.
    const size_t pitch = bytes.size() / 512;
    for (uint32_t y : {12u, 100u, 255u, 400u, 505u})
        for (uint32_t x : {5u, 60u, 256u, 470u, 511u}) {
            uint16_t h[2];
            // Each texel holds two half floats, scale then bias, which is 4 bytes. So column x
            // starts at byte x * 4 of its row.
            std::memcpy(h, &bytes[size_t(y) * pitch + size_t(x) * 4], 4);
            // Texel centres map columns to N.V and rows to roughness. For example, x = 511 gives
            // 511.5 / 512 ≈ 0.999, and y = 12 gives 12.5 / 512 ≈ 0.024.
            const float nv = (float(x) + 0.5f) / 512.0f, roughness = (float(y) + 0.5f) / 512.0f;
            const auto reference = pbr::SpecularScaleBias(nv, roughness, 1u << 16);
            EXPECT_NEAR(HalfToFloat(h[0]), reference[0], 0.01f) << "N.V " << nv << " roughness " << roughness;
            EXPECT_NEAR(HalfToFloat(h[1]), reference[1], 0.01f) << "N.V " << nv << " roughness " << roughness;
        }
}

namespace {

// A cube of constant radiance with a full mip chain.
std::unique_ptr<GpuResource> UniformCube(Adapter& adapter, float value) {
    // An 8-texel face with 4 levels gives mips of 8, 4, 2 and 1 texels across.
    const uint32_t size = 8, mips = 4;
    std::vector<uint16_t> texels;
    // Texels are laid out face by face, each face with its whole mip chain before the next face.
    // That is 6 * (64 + 16 + 4 + 1) = 510 RGBA texels, with alpha fixed at 1.
    for (int face = 0; face < 6; ++face)
        for (uint32_t mip = 0; mip < mips; ++mip)
            for (uint32_t i = 0; i < (size >> mip) * (size >> mip); ++i)
                for (int c = 0; c < 4; ++c) texels.push_back(HalfFromFloat(c == 3 ? 1.0f : value));
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kCube |
                                             ResourceDesc::kUsageImmutable,
                                         0x50304, size, size);
    desc.mipCount = mips;
    return std::make_unique<GpuResource>(&adapter, desc, texels.data());
}

}  // namespace

TEST_F(LightingTest, UniformEnvironmentIsReturnedByMatteAndMirrorSurfaces) {
    auto environment = UniformCube(adapter(), 0.5f);
    // Left half: white matte; right half: a white polished metal; both with image lighting 1.
    WhiteMatte();
    ctx.material.roughness = 1.0f;
    // The fourth emissive channel acts as the image-lighting multiplier. The next test sets it to
    // 0 to switch image lighting off.
    ctx.material.emissiveColor[3] = 1.0f;
    DrawBox(Matrix4::Scaling({20, 20, 0.1f}) * Matrix4::Translation({-10, 0, 0}));
    // Material state carries over between draws. The second box keeps the white base colour and
    // the multiplier, and only its metalness and roughness change.
    ctx.material.metalness = 1.0f;
    ctx.material.roughness = 0.05f;
    DrawBox(Matrix4::Scaling({20, 20, 0.1f}) * Matrix4::Translation({10, 0, 0}));
    Light(environment.get());
    // Column 16 falls on the left (matte) box and column 48 on the right (metal) box.
    EXPECT_NEAR(At(16, 16).r, 0.5f, 0.02f);
    EXPECT_NEAR(At(48, 16).r, 0.5f, 0.02f);
    EXPECT_GT(Manager().Drawn().imageLighting, 0);
}

TEST_F(LightingTest, ImageLightingScalesWithTheSurfaceMultiplier) {
    auto environment = UniformCube(adapter(), 0.5f);
    WhiteMatte();
    ctx.material.roughness = 1.0f;
    ctx.material.emissiveColor[3] = 0.0f;
    DrawWall();
    Light(environment.get());
    // No punctual lights are recorded, so with a zero multiplier nothing at all reaches the pixel.
    EXPECT_EQ(At(32, 16).r, 0.0f);
}

TEST_F(LightingTest, ShippedEnvironmentCubeLoads) {
    GpuResource* cube = Manager().EnvironmentCube();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(cube->Desc().flags & ResourceDesc::kCube);
    EXPECT_EQ(cube->Desc().format, 0x50304u);
    EXPECT_GT(cube->MipCount(), 4u);
}

TEST(EnvironmentCube, PrefilteringKeepsAUniformRadianceAndReadsBackAsACube) {
    const CubeImage cube = BuildPrefilteredCube([](const Vector3&) { return Rgb{0.7f, 0.2f, 3.0f}; }, 16, 64);
    ASSERT_EQ(cube.size, 16u);
    // A 16-texel face gives levels of 16, 8, 4, 2 and 1 texels.
    ASSERT_EQ(cube.levels.size(), 5u);
    for (const auto& level : cube.levels)
        for (const auto& face : level)
            for (size_t i = 0; i < face.size(); i += 4) {
                ASSERT_NEAR(face[i], 0.7f, 0.007f);
                ASSERT_NEAR(face[i + 2], 3.0f, 0.03f);
            }
    const std::vector<uint8_t> dds = EncodeCubeDds(cube);
    TextureImage image;
    std::string error;
    // The encoded bytes must come back through the DDS reader as a six-face array with the same
    // level count.
    ASSERT_TRUE(ReadDdsTexture(dds.data(), dds.size(), image, error)) << error;
    EXPECT_EQ(image.arraySize, 6u);
    EXPECT_EQ(image.mipCount, 5u);
    EXPECT_EQ(image.formatCode, 0x50304u);
}

TEST(EnvironmentCube, RougherLevelsSpreadABrightSpotWithoutLosingItsEnergy) {
    // A small bright patch around +Y on a dark sky.
    const RadianceFunction spot = [](const Vector3& d) {
        return d.y > 0.97f ? Rgb{50.0f, 50.0f, 50.0f} : Rgb{0.1f, 0.1f, 0.1f};
    };
    const CubeImage cube = BuildPrefilteredCube(spot, 32, 256);
    // Level 0 at +Y is the patch; rougher levels are dimmer there but brighter at the side.
    auto centre = [&](size_t level, int face) {
        // The level size is floored at one texel. For example, size 32 at level 3 gives n = 4, and
        // the centre red value sits at (2 * 4 + 2) * 4 = 40.
        const uint32_t n = std::max(cube.size >> level, 1u);
        return cube.levels[level][size_t(face)][(size_t(n / 2) * n + n / 2) * 4];
    };
    // Face 2 is +Y and face 4 is +Z, as the face-direction test below checks.
    EXPECT_NEAR(centre(0, 2), 50.0f, 1.0f);
    EXPECT_LT(centre(3, 2), centre(1, 2));
    // The side face's centre points away from the patch, so only the widest blur brings light to
    // it.
    EXPECT_GT(centre(4, 4), centre(1, 4));
    // No texel of any level is brighter than the source.
    for (const auto& level : cube.levels)
        for (const auto& face : level)
            for (float v : face) EXPECT_LE(v, 50.01f);
}

TEST(EnvironmentCube, FaceDirectionsFollowTheDirect3DLayout) {
    // Face 0 is +X and face 2 is +Y; each face's centre lies on its axis.
    const Vector3 px = CubeFaceDirection(0, 0.5f, 0.5f), py = CubeFaceDirection(2, 0.5f, 0.5f);
    EXPECT_NEAR(px.x, 1.0f, 1e-6f);
    EXPECT_NEAR(py.y, 1.0f, 1e-6f);
    // +Z face: u to +X, v down.
    const Vector3 corner = CubeFaceDirection(4, 1.0f, 0.0f);
    EXPECT_GT(corner.x, 0.5f);
    EXPECT_GT(corner.y, 0.5f);
    // +Y face: v grows towards +Z.
    EXPECT_GT(CubeFaceDirection(2, 0.5f, 1.0f).z, 0.5f);
}

TEST(EnvironmentCube, SkyIsBrightestTowardsTheSunAndDarkBelowTheHorizon) {
    const RadianceFunction sky = AnalyticSky(90.0f, 30.0f);
    // 0.5236 rad is 30 degrees, so this direction points along +X, 30 degrees above the horizon.
    const Vector3 sun{std::cos(0.5236f), std::sin(0.5236f), 0.0f};
    // The four samples are: at the sun, straight up, straight down, and a sky direction on the
    // side opposite the sun.
    const Rgb atSun = sky(sun), zenith = sky({0, 1, 0}), ground = sky({0, -1, 0}), away = sky({-0.8f, 0.6f, 0});
    EXPECT_GT(atSun.r, 10.0f);
    EXPECT_GT(zenith.b, zenith.r);  // blue sky
    EXPECT_LT(ground.g, zenith.g);
    EXPECT_GT(away.b, 0.0f);
    for (const Rgb& c : {atSun, zenith, ground, away}) {
        EXPECT_TRUE(std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b));
        // No colour channel may go negative, even below the horizon.
        EXPECT_GE(std::min({c.r, c.g, c.b}), 0.0f);
    }
}
