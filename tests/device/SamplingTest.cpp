/*
 * Checks that sampler state and texture formats reach the shader as expected by rendering
 * full-screen passes and reading back the target. Each test builds a GLSL program over
 * kFullScreenVS, binds a texture and sampler description with SetShaderResource plus a
 * textureUnits entry, binds a small color target, draws with DrawFullScreen and inspects the
 * read-back bytes. Clear colors set through a TargetSet or ClearTarget also serve as texture
 * contents for the cube and sRGB cases.
 */
#include "DeviceFixture.h"

#include "device/Sampler.h"

using Sampling = DeviceTest;

TEST_F(Sampling, ComparisonSamplerComparesAgainstDepth) {
    // A 4x1 depth texture holding 0.2, 0.4, 0.6, 0.8, compared with 0.5 under "less".
    const float depths[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kDepthStencil,
                                         0x50405, 4, 1);
    GpuResource depth(&adapter(), desc, depths);
    const char* comparePS = R"(#version 450
layout(binding = 0) uniform sampler2DShadow gShadow;
layout(location = 0) out vec4 outColor;
void main() { outColor = vec4(texture(gShadow, vec3((gl_FragCoord.x) / 4.0, 0.5, 0.5))); })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, comparePS, error);
    ASSERT_TRUE(program) << error;
    auto depthValue = DepthBuffer(*program, 0.5f);
    // Address mode 1 on every axis is the clamp mode seen in the address-mode test below.
    SamplerDesc sampler = DefaultSamplerDesc(SamplerFilter::Comparison | SamplerAddress::Pack(1, 1, 1));
    sampler.comparison = Compare::Less;
    program->SetShaderResource(kPixelStage, 0, &depth, sampler);
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto target = Texture(0x10204, 4, 1);
    draw().BindTargets(Targets(target.get()));
    // Fragment centers at x = 0.5 to 3.5 give u = 0.125, 0.375, 0.625 and 0.875, the centers of
    // texels 0-3, each compared with the reference 0.5.
    draw().DrawFullScreen(*program);
    std::vector<uint8_t> pixels = ReadBack(*target);
    // Passes where the reference 0.5 is less than the stored depth.
    EXPECT_EQ(Pixel(pixels, 4, 0, 0)[0], 0);
    EXPECT_EQ(Pixel(pixels, 4, 1, 0)[0], 0);
    // 0.5 < 0.6 and 0.5 < 0.8 pass and give 255; 0.5 < 0.2 and 0.5 < 0.4 fail and give 0.
    EXPECT_EQ(Pixel(pixels, 4, 2, 0)[0], 255);
    EXPECT_EQ(Pixel(pixels, 4, 3, 0)[0], 255);
}

TEST_F(Sampling, CubeFacesRenderedThenSampledByDirection) {
    auto cube = Texture(0x10204, 4, 4, ResourceDesc::kCube);
    for (uint32_t face = 0; face < 6; ++face) {
        TargetSet set = Targets(cube.get());
        set.arraySlice = face;
        set.clearFlags = TargetSet::kClearColor;
        set.colorClear[0] = (face + 1) / 8.0f;
        set.colorClear[3] = 1.0f;
        // Binding with kClearColor clears the face at bind time, giving face f a red value of (f +
        // 1) / 8 without any draw.
        draw().BindTargets(set);
    }
    // Pixel x picks the face along +X, -X, +Y, -Y, +Z, -Z.
    const char* cubePS = R"(#version 450
layout(binding = 0) uniform samplerCube gCube;
layout(location = 0) out vec4 outColor;
const vec3 kAxes[6] = vec3[](vec3(1,0,0), vec3(-1,0,0), vec3(0,1,0), vec3(0,-1,0), vec3(0,0,1), vec3(0,0,-1));
void main() { outColor = texture(gCube, kAxes[int(gl_FragCoord.x)]); })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, cubePS, error);
    ASSERT_TRUE(program) << error;
    auto depthValue = DepthBuffer(*program, 0.5f);
    // Point filtering along an exact axis returns the cleared color of that face.
    program->SetShaderResource(kPixelStage, 0, cube.get(), DefaultSamplerDesc(SamplerFilter::Point));
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto target = Texture(0x10204, 6, 1);
    draw().BindTargets(Targets(target.get()));
    draw().DrawFullScreen(*program);
    std::vector<uint8_t> pixels = ReadBack(*target);
    for (uint32_t face = 0; face < 6; ++face) {
        // Face 0 expects 1 * 255 / 8 = 31 and face 5 expects 6 * 255 / 8 = 191; the tolerance of 1
        // covers rounding of the stored clear value.
        EXPECT_NEAR(Pixel(pixels, 6, face, 0)[0], (face + 1) * 255 / 8, 1) << "face " << face;
    }
}

TEST_F(Sampling, AddressModesAndFiltersReachTheSampler) {
    // 2x1 texture: black, white. Sampled just left of u = 0 with wrap (white) and clamp (black).
    const uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource, 0x10204, 2, 1);
    GpuResource texture(&adapter(), desc, texels);
    const char* edgePS = R"(#version 450
layout(binding = 0) uniform sampler2D gTexture;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(gTexture, vec2(-0.1, 0.5)); })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, edgePS, error);
    ASSERT_TRUE(program) << error;
    auto depthValue = DepthBuffer(*program, 0.5f);
    // The unit is registered once; later SetShaderResource calls swap the sampler between draws
    // into the same 1x1 target.
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto target = Texture(0x10204, 1, 1);
    draw().BindTargets(Targets(target.get()));
    // Wrap maps u = -0.1 to 0.9, inside the second (white) texel.
    program->SetShaderResource(kPixelStage, 0, &texture, DefaultSamplerDesc(SamplerAddress::Pack(0, 0, 0)));
    draw().DrawFullScreen(*program);
    EXPECT_EQ(ReadBack(*target)[0], 255);
    // Clamp pins u to 0, the black texel.
    program->SetShaderResource(kPixelStage, 0, &texture, DefaultSamplerDesc(SamplerAddress::Pack(1, 1, 1)));
    draw().DrawFullScreen(*program);
    EXPECT_EQ(ReadBack(*target)[0], 0);
    SamplerDesc border = DefaultSamplerDesc(SamplerAddress::Pack(2, 2, 2));
    // With border addressing, the sample outside [0, 1] returns the border color, red 1 and alpha
    // 1, instead of a texel.
    border.border[0] = 1.0f;
    border.border[3] = 1.0f;
    program->SetShaderResource(kPixelStage, 0, &texture, border);
    draw().DrawFullScreen(*program);
    EXPECT_EQ(ReadBack(*target)[0], 255);
}

TEST_F(Sampling, SrgbTargetsEncodeAndSrgbTexturesDecode) {
    auto srgb = Texture(0x70207, 2, 2);
    TargetSet set = Targets(srgb.get());
    set.clearFlags = TargetSet::kClearColor;
    set.colorClear[0] = set.colorClear[1] = set.colorClear[2] = 0.5f;
    set.colorClear[3] = 0.5f;
    draw().BindTargets(set);
    // All color channels are equal, so reading index 0 of the BGRA bytes checks the color encoding
    // regardless of channel order.
    std::vector<uint8_t> bgra = ReadBack(*srgb);
    EXPECT_NEAR(bgra[0], 188, 1);  // linear 0.5 stored as sRGB
    EXPECT_NEAR(bgra[3], 128, 1);  // alpha stays linear
    const float quarter[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    // ClearTarget also encodes: linear 0.25 becomes about 0.537 in sRGB, stored as 137.
    draw().ClearTarget(*srgb, quarter);
    EXPECT_NEAR(ReadBack(*srgb)[0], 137, 1);

    // Sampled into a plain target, the texture decodes back to linear.
    const char* copyPS = R"(#version 450
layout(binding = 0) uniform sampler2D gSource;
layout(location = 0) out vec4 outColor;
void main() { outColor = texelFetch(gSource, ivec2(0), 0); })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, copyPS, error);
    ASSERT_TRUE(program) << error;
    auto depth = DepthBuffer(*program, 0.5f);
    program->SetShaderResource(kPixelStage, 0, srgb.get(), ImageSamplerDesc());
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto linear = Texture(0x10204, 1, 1);
    draw().BindTargets(Targets(linear.get()));
    draw().DrawFullScreen(*program);
    // Decoding 137 gives back about linear 0.25, which a plain target stores as 64.
    EXPECT_NEAR(ReadBack(*linear)[0], 64, 1);
}

TEST_F(Sampling, BlockCompressedTexturesDecodeWhenSampled) {
    // One BC1 block: both endpoints pure red (0xF800), every index 0.
    const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUsageImmutable,
                                         0x11103, 4, 4);
    // A single block covers the whole 4x4 texture, so 8 bytes of initial data suffice.
    GpuResource texture(&adapter(), desc, block);
    const char* copyPS = R"(#version 450
layout(binding = 0) uniform sampler2D gSource;
layout(location = 0) out vec4 outColor;
void main() { outColor = texelFetch(gSource, ivec2(1, 2), 0); })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, copyPS, error);
    ASSERT_TRUE(program) << error;
    auto depth = DepthBuffer(*program, 0.5f);
    program->SetShaderResource(kPixelStage, 0, &texture, ImageSamplerDesc());
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto target = Texture(0x10204, 1, 1);
    draw().BindTargets(Targets(target.get()));
    draw().DrawFullScreen(*program);
    // Index 0 selects the first endpoint, so texel (1, 2) decodes to opaque pure red like every
    // other texel of the block.
    EXPECT_EQ(Pixel(ReadBack(*target), 1, 0, 0), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}
