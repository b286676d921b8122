#include "GBufferFixture.h"

#include "deferred/CopyPass.h"
#include "deferred/GBufferPass.h"
#include "device/ShaderManifest.h"
#include "device/ShaderProgram.h"
#include "device/VertexLayout.h"

namespace {
constexpr uint32_t kRGBA8 = 0x10204;
}

TEST_F(GBufferTest, ChainResetClearsTargetsAndPoolsReuseSets) {
    ASSERT_TRUE(ctx.gbuffer && ctx.depthTarget);
    ASSERT_TRUE(Pass().Program() && Pass().InstanceProgram() && Pass().CopyProgram() && Pass().CopyDepthProgram());
    EXPECT_EQ(Target(GBufferSet::kNormal).Desc().flags, 0x10009u);
    EXPECT_EQ(Target(GBufferSet::kVelocity).Desc().format, 0x50302u);
    EXPECT_EQ(ctx.depthTarget->Desc().format, 0x10506u);
    EXPECT_EQ(ctx.targets.colorTargets[4], &Target(GBufferSet::kVelocity));
    EXPECT_EQ(ctx.targets.depthTarget, ctx.depthTarget);
    EXPECT_EQ(ctx.targets.right, 64);
    EXPECT_EQ(ctx.renderState.stencilRef, 1);

    for (auto [x, y] : {std::pair{0u, 0u}, std::pair{63u, 31u}}) {
        EXPECT_EQ(At(Target(GBufferSet::kNormal), x, y)[3], 65504.0f);
        EXPECT_EQ(At(Target(GBufferSet::kMaterial), x, y)[0], 65504.0f);
        EXPECT_EQ(At(Target(GBufferSet::kMaterial), x, y)[3], 0.0f);
        EXPECT_EQ(At(Target(GBufferSet::kAlbedo), x, y)[3], 0.0f);
    }

    // Same size with pool reset: the same set comes back. Without reset a second set is taken,
    // and a different size makes a third.
    GBufferSet* first = ctx.gbuffer;
    BeginChain(ctx, {64, 32, true, true});
    EXPECT_EQ(ctx.gbuffer, first);
    BeginChain(ctx, {64, 32, true, false});
    EXPECT_NE(ctx.gbuffer, first);
    BeginChain(ctx, {16, 8, false, false});
    EXPECT_EQ(ctx.gbuffer->Target(0)->Width(), 16u);
    EXPECT_EQ(ctx.depthTarget->Width(), 16u);
    EXPECT_EQ(ctx.deferred->gbuffers.Size(), 3u);
    BeginChain(ctx, {64, 32, true, true});
    EXPECT_EQ(ctx.gbuffer, first);
}

TEST_F(GBufferTest, ProgramsAreInTheShaderManifest) {
    int found = 0;
    for (const ShaderManifestEntry& e : RegisteredShaderPrograms()) {
        if (e.name == "gbuffer" || e.name == "gbufferInstance") found += std::string(e.entries.pixel) == "PS";
        if (e.name == "copy") found += std::string(e.entries.pixel) == "PS" || std::string(e.entries.pixel) == "PSDepth";
    }
    EXPECT_EQ(found, 4);
}

TEST_F(GBufferTest, DefaultMaterialCubeFillsEveryTargetWhereItCovers) {
    Pass().DrawMesh(Cube().Buffers(), ctx);
    // Centre: the cube's -Z face, 2.5 in front of the camera.
    const Texel albedo = At(Target(GBufferSet::kAlbedo), 32, 16);
    EXPECT_NEAR(albedo[0], 0.2f, 1e-3);
    EXPECT_NEAR(albedo[2], 0.2f, 1e-3);
    EXPECT_NEAR(albedo[3], 1.0f, 1e-3);
    const Texel normal = At(Target(GBufferSet::kNormal), 32, 16);
    EXPECT_NEAR(normal[0], 0.0f, 1e-2);
    EXPECT_NEAR(normal[1], 0.0f, 1e-2);
    EXPECT_NEAR(normal[2], -1.0f, 1e-2);
    EXPECT_NEAR(normal[3], 2.5f, 1e-2);
    const Texel material = At(Target(GBufferSet::kMaterial), 32, 16);
    EXPECT_NEAR(material[0], 0.6f, 1e-3);
    EXPECT_NEAR(material[1], 0.5f, 1e-3);
    EXPECT_NEAR(material[2], 0.01f, 1e-4);
    const Texel emissive = At(Target(GBufferSet::kEmissive), 32, 16);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(emissive[c], 0.0f) << c;
    const Texel velocity = At(Target(GBufferSet::kVelocity), 32, 16);
    EXPECT_EQ(velocity[0], 0.0f);
    EXPECT_EQ(velocity[1], 0.0f);
    // The corner stays empty.
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 1, 1)[3], 65504.0f);
    EXPECT_EQ(At(Target(GBufferSet::kMaterial), 1, 1)[0], 65504.0f);
}

TEST_F(GBufferTest, MaterialValuesAndTexturesReachTheTargets) {
    ctx.material.baseColor[0] = 1.0f;
    ctx.material.roughness = 0.25f;
    ctx.material.metalness = 1.0f;
    ctx.material.emissiveColor[1] = 3.0f;
    ctx.material.emissiveColor[3] = 0.5f;
    // An albedo texture of sRGB-encoded 0x80 grey: decoded, it is about 0.216.
    const uint32_t grey[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    auto albedoMap = std::make_unique<GpuResource>(
        &adapter(), MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUsageDefault,
                                     kRGBA8, 2, 2),
        grey);
    ctx.material.textures[0] = albedoMap.get();
    Pass().DrawMesh(Cube().Buffers(), ctx);
    const Texel albedo = At(Target(GBufferSet::kAlbedo), 32, 16);
    EXPECT_NEAR(albedo[0], 0.216f, 2e-3);
    EXPECT_NEAR(albedo[1], 0.2f * 0.216f, 1e-3);  // base colour green 0.2 times the texture
    const Texel material = At(Target(GBufferSet::kMaterial), 32, 16);
    EXPECT_NEAR(material[0], 0.25f, 1e-3);
    EXPECT_NEAR(material[1], 1.0f, 1e-3);
    const Texel emissive = At(Target(GBufferSet::kEmissive), 32, 16);
    EXPECT_NEAR(emissive[1], 3.0f, 1e-3);
    EXPECT_NEAR(emissive[3], 0.5f, 1e-3);
}

TEST_F(GBufferTest, StencilIsOneExactlyWhereGeometryCovers) {
    Pass().DrawMesh(Cube().Buffers(), ctx);
    // Copy white over the whole screen where stencil equals 1.
    RenderStateDesc onlyMarked = CopyRenderStateDesc();
    onlyMarked.flags = RenderStateDesc::kStencil;
    onlyMarked.stencilReadMask = 0xFF;
    onlyMarked.stencilRef = 1;
    const uint8_t equal[4] = {1, 1, 1, uint8_t(Compare::Equal)};
    std::memcpy(onlyMarked.frontStencil, equal, 4);
    std::memcpy(onlyMarked.backStencil, equal, 4);
    auto target = Texture(kRGBA8, 64, 32);
    const float black[4] = {0, 0, 0, 0};
    draw().ClearTarget(*target, black);
    CopyPassOptions options;
    options.depthTarget = ctx.depthTarget;
    CopyPass(ctx, *target, Pass().WhiteTexture(), ctx.region, onlyMarked, options);
    const std::vector<uint8_t> pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 64, 32, 16)[0], 255);
    EXPECT_EQ(Pixel(pixels, 64, 1, 1)[0], 0);
    EXPECT_EQ(Pixel(pixels, 64, 62, 30)[0], 0);
}

TEST_F(GBufferTest, VelocityFollowsTheCameraAndObjectMotion) {
    // The camera moved +X since the previous frame: a still object moved left on screen, so
    // current U - previous U is negative; V is unchanged.
    ctx.camera.previousCamera = ctx.camera.camera;
    SetCamera(Vector3{0.1f, 0, -3});
    Pass().DrawMesh(Cube().Buffers(), ctx);
    const Texel moving = At(Target(GBufferSet::kVelocity), 32, 16);
    EXPECT_LT(moving[0], -0.005f);
    EXPECT_NEAR(moving[1], 0.0f, 1e-4);

    // The object moved up (+Y) with a still camera: V decreases (row 0 is the top).
    BeginChain(ctx, {64, 32, true, true});
    SetCamera(Vector3{0, 0, -3});
    ctx.camera.previousCamera = ctx.camera.camera;
    ctx.worldTransform = Matrix4::Translation({0, 0.1f, 0});
    ctx.previousWorldTransform = Matrix4::Identity();
    Pass().DrawMesh(Cube().Buffers(), ctx);
    const Texel rising = At(Target(GBufferSet::kVelocity), 32, 16);
    EXPECT_NEAR(rising[0], 0.0f, 1e-4);
    EXPECT_LT(rising[1], -0.005f);
}

TEST_F(GBufferTest, InstancedDrawPlacesEveryCopy) {
    // Two copies: the cube itself and one moved 1.5 to the right, as rows of row-vector matrices.
    const float instances[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                                    {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1.5f, 0, 0, 1}};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDefault, 0, 2);
    desc.elementBits = 16 * 32;
    GpuResource instanceBuffer(&adapter(), desc, instances);
    using namespace VertexElement;
    auto layout = VertexLayout::Create({kPosition, kNormal, kTangent, TexCoord(0), World(0) | Slot(1) | kPerInstance,
                                        World(1) | Slot(1) | kPerInstance, World(2) | Slot(1) | kPerInstance,
                                        World(3) | Slot(1) | kPerInstance},
                                       true);
    ASSERT_TRUE(layout);
    MeshBuffers mesh = Cube().Buffers();
    mesh.vertexBuffers[1] = &instanceBuffer;
    mesh.layout = layout.get();
    Pass().DrawMesh(mesh, ctx, 2);
    // Projection: x_ndc = x / (z * tan(30 deg) * aspect 2); the copy at x = 1.5 covers about
    // u = 0.5 + 0.5 * 1.5 / (2.5 * 1.155) = 0.76 (pixel 48). The gap between the copies' front
    // faces (x 0.5 to 1) is partly filled by the second copy's left face, from pixel 40 on.
    EXPECT_NEAR(At(Target(GBufferSet::kNormal), 32, 16)[3], 2.5f, 1e-2);
    EXPECT_NEAR(At(Target(GBufferSet::kNormal), 48, 16)[3], 2.5f, 1e-2);
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 39, 16)[3], 65504.0f);
    EXPECT_GT(At(Target(GBufferSet::kNormal), 41, 16)[3], 2.5f);  // that side face, further away
}

TEST_F(GBufferTest, CopyPassCopiesIntoASubRegion) {
    // A 64 x 32 source with a horizontal ramp in red.
    std::vector<uint32_t> ramp(64 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x) ramp[y * 64 + x] = 0xFF000000u | (x * 4) | ((y * 8) << 8);
    auto source = Texture(kRGBA8, 64, 32, 0, ramp.data());
    auto destination = Texture(kRGBA8, 64, 32);
    const float blue[4] = {0, 0, 1, 1};
    draw().ClearTarget(*destination, blue);
    const Region region{16, 8, 32, 16};
    CopyPass(ctx, *destination, *source, region, CopyRenderStateDesc());
    const std::vector<uint8_t> pixels = ReadBack(*destination);
    // Inside, the destination pixel shows the source pixel at the same place.
    EXPECT_EQ(Pixel(pixels, 64, 16, 8), (std::array<uint8_t, 4>{64, 64, 0, 255}));
    EXPECT_EQ(Pixel(pixels, 64, 47, 23), (std::array<uint8_t, 4>{188, 184, 0, 255}));
    // Outside it the destination is untouched.
    EXPECT_EQ(Pixel(pixels, 64, 15, 8), (std::array<uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(Pixel(pixels, 64, 48, 23), (std::array<uint8_t, 4>{0, 0, 255, 255}));

    // Scale 0.5 shows the source enlarged twice: over region (0, 0, 32, 16), pixel 10 reads
    // UV (10.5 / 32) x 0.5 / 0.5, source texel 21.
    CopyPassOptions half;
    half.scale = 0.5f;
    half.clear = true;
    CopyPass(ctx, *destination, *source, {0, 0, 32, 16}, CopyRenderStateDesc(), half);
    const std::vector<uint8_t> scaled = ReadBack(*destination);
    EXPECT_EQ(Pixel(scaled, 64, 10, 4)[0], 84);
    EXPECT_EQ(Pixel(scaled, 64, 40, 4)[2], 0);   // cleared outside the region

    // A destination that is not a render target gets a whole-resource copy when formats match.
    ResourceDesc plain = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                              ResourceDesc::kUsageDefault,
                                          kRGBA8, 64, 32);
    GpuResource copy(&adapter(), plain);
    CopyPass(ctx, copy, *source, region, CopyRenderStateDesc());
    EXPECT_EQ(Pixel(ReadBack(copy), 64, 5, 3), (std::array<uint8_t, 4>{20, 24, 0, 255}));
    // A mismatched format leaves it alone.
    auto half16 = Texture(0x50304, 64, 32);
    GpuResource other(&adapter(), plain);
    CopyPass(ctx, other, *half16, region, CopyRenderStateDesc());
}

// The final copy into 8 bits: a slow ramp of 2.55 steps over 256 pixels. Quantised as it is, it
// shows runs of about 100 equal pixels; dithered, the bytes of each 8-column block average to the
// analytic ramp (within a quarter of a step), and black and white stay exact.
TEST_F(GBufferTest, DitheredCopyAveragesToTheUnquantisedRamp) {
    constexpr uint32_t w = 256, h = 32;
    auto ramp = [](float x) { return 0.2f + 0.01f * x / float(w); };
    std::vector<float> texels(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            float* t = &texels[(size_t(y) * w + x) * 4];
            t[0] = ramp(float(x) + 0.5f);
            t[1] = 0.0f;
            t[2] = 1.0f;
            t[3] = 1.0f;
        }
    auto source = Texture(0x50404, w, h, 0, texels.data());
    auto destination = Texture(kRGBA8, w, h);
    const Region region{0, 0, int32_t(w), int32_t(h)};
    auto capture = [&](bool dither) {
        CopyPassOptions options;
        options.dither = dither;
        CopyPass(ctx, *destination, *source, region, CopyRenderStateDesc(), options);
        return ReadBack(*destination);
    };

    const std::vector<uint8_t> plain = capture(false);
    uint32_t longestRun = 0;
    for (uint32_t x = 0, run = 0; x < w; ++x) {
        run = x > 0 && Pixel(plain, w, x, 0)[0] == Pixel(plain, w, x - 1, 0)[0] ? run + 1 : 1;
        longestRun = std::max(longestRun, run);
    }
    EXPECT_GT(longestRun, 60u) << "the plain copy is the banded reference";

    const std::vector<uint8_t> dithered = capture(true);
    float worst = 0.0f;
    uint32_t worstBlock = 0;
    for (uint32_t bx = 0; bx < w; bx += 8) {
        double sum = 0.0, expected = 0.0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = bx; x < bx + 8; ++x) {
                const auto p = Pixel(dithered, w, x, y);
                sum += p[0];
                expected += 255.0 * ramp(float(x) + 0.5f);
                EXPECT_TRUE(p[1] == 0 && p[2] == 255 && p[3] == 255) << "black, white and alpha exact at " << x;
            }
        const float error = float(std::fabs(sum - expected) / (8.0 * h));
        if (error > worst) worst = error, worstBlock = bx;
    }
    EXPECT_LT(worst, 0.25f) << "block mean off the ramp by " << worst << " steps at column " << worstBlock;
    EXPECT_EQ(dithered, capture(true)) << "the same frame gives the same bytes";
}

TEST_F(GBufferTest, FullScreenPassDrawsOnlyInsideTheRectangle) {
    ShaderProgram* copy = Pass().CopyProgram();
    ASSERT_TRUE(copy);
    copy->renderState = adapter().GetRenderState(CopyRenderStateDesc());
    copy->SetShaderResource(kPixelStage, 0, &Pass().WhiteTexture(), ImageSamplerDesc());
    if (ConstantBuffer* cb = copy->GetConstantBuffer(0)) {
        const float one = 1.0f, scale[2] = {1, 1}, offset[2] = {0, 0};
        cb->Begin();
        cb->Set("gScale", one);
        cb->Set("gRegionScale", scale);
        cb->Set("gRegionOffset", offset);
        cb->End();
    }
    auto target = Texture(kRGBA8, 16, 16);
    const float black[4] = {0, 0, 0, 0};
    draw().ClearTarget(*target, black);
    FullScreenPass(*target, *copy, {4, 4, 8, 8});
    const std::vector<uint8_t> pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 16, 4, 4)[0], 255);
    EXPECT_EQ(Pixel(pixels, 16, 11, 11)[0], 255);
    EXPECT_EQ(Pixel(pixels, 16, 3, 4)[0], 0);
    EXPECT_EQ(Pixel(pixels, 16, 12, 12)[0], 0);
    EXPECT_EQ(copy->resources[kPixelStage][0], nullptr);
}

TEST_F(GBufferTest, NormalMapsFollowTheTangentFrameWithOrWithoutVertexTangents) {
    // On the cube's -Z face U runs along +X and V down (-Y): a map texel pointing along U tilts
    // the normal to +X, one pointing along V to -Y. Meshes without tangents derive the same frame
    // from screen-space derivatives.
    auto basicCube = CreateCubeMesh(adapter(), false);
    const struct {
        uint32_t texel;
        float expected[3];
    } cases[] = {{0x008080FFu, {1, 0, 0}}, {0x0080FF80u, {0, -1, 0}}};
    for (const auto& c : cases) {
        const uint32_t texels[4] = {c.texel, c.texel, c.texel, c.texel};
        GpuResource map(&adapter(),
                        MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource |
                                             ResourceDesc::kUsageDefault,
                                         kRGBA8, 2, 2),
                        texels);
        ctx.material.textures[4] = &map;
        for (LoadedMeshBuffers* mesh : {&Cube(), basicCube.get()}) {
            BeginChain(ctx, {64, 32, true, true});
            ctx.material.textures[4] = &map;
            Pass().DrawMesh(mesh->Buffers(), ctx);
            const Texel n = At(Target(GBufferSet::kNormal), 32, 16);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], c.expected[i], 0.02f) << std::hex << c.texel << " " << i;
        }
    }
}

TEST_F(GBufferTest, ScreenRelativeSetsFollowAResize) {
    GBufferSet* set = ctx.gbuffer;
    GpuResource* depth = ctx.depthTarget;
    screen().Resize(32, 16);
    BeginChain(ctx, {32, 16, true, true});
    EXPECT_EQ(ctx.gbuffer, set);
    EXPECT_EQ(ctx.depthTarget, depth);
    EXPECT_EQ(Target(GBufferSet::kVelocity).Width(), 32u);
    EXPECT_EQ(ctx.depthTarget->Height(), 16u);
    EXPECT_EQ(At(Target(GBufferSet::kNormal), 31, 15)[3], 65504.0f);
    screen().Resize(64, 32);
}

TEST_F(GBufferTest, CopyWithDepthWritesTheSourceRedChannelAsDepth) {
    // Red 0x40 (0.251) everywhere; the depth target starts cleared to 1.
    const uint32_t texels[4] = {0xFF000040u, 0xFF000040u, 0xFF000040u, 0xFF000040u};
    auto source = Texture(kRGBA8, 2, 2, 0, texels);
    auto target = Texture(kRGBA8, 64, 32);
    RenderStateDesc writeDepth = CopyRenderStateDesc();
    writeDepth.flags = RenderStateDesc::kDepthTest | RenderStateDesc::kDepthWrite;
    CopyPassOptions options;
    options.writeDepth = true;
    options.clear = true;
    options.depthTarget = ctx.depthTarget;
    CopyPass(ctx, *target, *source, {0, 0, 32, 32}, writeDepth, options);
    const std::vector<uint8_t> bytes = ReadBack(*ctx.depthTarget);
    auto depthAt = [&](uint32_t x, uint32_t y) {
        uint32_t packed;
        std::memcpy(&packed, &bytes[(size_t(y) * 64 + x) * 4], 4);
        return float(packed >> 8) / float(0xFFFFFF);
    };
    EXPECT_NEAR(depthAt(10, 10), 64.0f / 255.0f, 1e-4);
    EXPECT_EQ(depthAt(40, 10), 1.0f);  // outside the region the clear stays
    EXPECT_EQ(Pixel(ReadBack(*target), 64, 10, 10)[0], 0x40);
}
