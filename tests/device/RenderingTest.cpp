/*
 * Drives the GL draw context through the DeviceTest fixture. A TargetSet binds and clears colour
 * and depth targets, and its rectangle sets the viewport and scissor. DrawItem and MeshBuffers
 * describe indexed, unindexed, ranged and instanced draws, and the adapter turns each
 * RenderStateDesc into the state a program draws with, covering culling, depth, stencil and
 * blending. Each test binds targets before drawing and reads pixels back afterwards, with
 * ColorBuffer and DepthBuffer feeding the shaders' colour and depth. The last test, outside the
 * fixture, maps mesh flags to GL topology and index types.
 */
#include "DeviceFixture.h"

#include "device/RenderState.h"

namespace {

// Format codes for the Texture helper: RGBA8 reads back 4 bytes per texel, RGBA16F 8 bytes (four
// halves), and kD24S8 is used for the depth-stencil target.
constexpr uint32_t kRGBA8 = 0x10204;
constexpr uint32_t kRGBA16F = 0x50304;
constexpr uint32_t kD24S8 = 0x10506;

// Positions from a vertex buffer, shifted per instance by a second stream.
const char* kMeshVS = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 offset;
void main() { gl_Position = vec4(position + offset, 0.5, 1.0); })";

}  // namespace

using Rendering = DeviceTest;

TEST_F(Rendering, TargetSetClearsColourAndReadsBackThroughStaging) {
    auto half = Texture(kRGBA16F, 8, 4);
    TargetSet set = Targets(half.get());
    set.clearFlags = TargetSet::kClearColor;
    // Clear values outside 0 to 1 (-2 and 100) come back unchanged, because a half-float target is
    // not clamped.
    set.colorClear[0] = 0.25f;
    set.colorClear[1] = -2.0f;
    set.colorClear[2] = 100.0f;
    set.colorClear[3] = 1.0f;
    draw().BindTargets(set);
    std::vector<uint8_t> bytes = ReadBack(*half);
    // 8 x 4 texels of 8 bytes each.
    ASSERT_EQ(bytes.size(), 8u * 4u * 8u);
    uint16_t last[4];
    // The last texel shows the clear reached the far corner.
    std::memcpy(last, &bytes[bytes.size() - 8], 8);
    EXPECT_EQ(HalfToFloat(last[0]), 0.25f);
    EXPECT_EQ(HalfToFloat(last[1]), -2.0f);
    EXPECT_EQ(HalfToFloat(last[2]), 100.0f);
    // The bound rectangle spans the texture's width.
    EXPECT_EQ(draw().BoundTargets().right, 8);
}

TEST_F(Rendering, FullScreenTriangleLightsEveryPixelAndBackFacesAreCulled) {
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 0.0f, 1.0f, 0.0f, 1.0f);
    auto depth = DepthBuffer(*program, 0.5f);
    auto target = Texture(kRGBA8, 16, 8);
    TargetSet set = Targets(target.get());
    set.clearFlags = TargetSet::kClearColor;
    draw().BindTargets(set);
    draw().DrawFullScreen(*program);  // clockwise: front-facing under the default state
    std::vector<uint8_t> pixels = ReadBack(*target);
    for (uint32_t y : {0u, 7u}) {
        // All four corners are green: the oversized triangle covers the whole 16x8 target.
        for (uint32_t x : {0u, 15u}) EXPECT_EQ(Pixel(pixels, 16, x, y), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    }

    // The same triangle wound the other way is a back face.
    const char* reversedVS = R"(#version 450
void main() {
    vec2 p = vec2(gl_VertexID == 2 ? 3.0 : -1.0, gl_VertexID == 1 ? -3.0 : 1.0);
    gl_Position = vec4(p, 0.5, 1.0);
})";
    auto reversed = BuildGlslProgram(reversedVS, kColorPS, error);
    ASSERT_TRUE(reversed) << error;
    // reversed shares program's colour buffer, so SetColor on color changes what both programs
    // draw.
    reversed->constantBuffers[0] = program->constantBuffers[0];
    SetColor(*color, 1.0f, 0.0f, 0.0f, 1.0f);
    draw().DrawFullScreen(*reversed);
    // Still green: the red back face was culled.
    EXPECT_EQ(Pixel(ReadBack(*target), 16, 3, 3), (std::array<uint8_t, 4>{0, 255, 0, 255}));
    RenderStateDesc noCull = DefaultRenderStateDesc();
    // Clearing the cull bits draws both windings, so the same triangle now paints red.
    noCull.flags &= ~RenderStateDesc::kCullMask;
    reversed->renderState = adapter().GetRenderState(noCull);
    draw().DrawFullScreen(*reversed);
    EXPECT_EQ(Pixel(ReadBack(*target), 16, 3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST_F(Rendering, RowZeroIsTheTopAndTheRectangleSetsTheViewport) {
    std::string error;
    auto program = BuildGlslProgram(kMeshVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 1.0f, 1.0f, 1.0f, 1.0f);
    // A quad over the upper half of clip space (y from 0 to 1), clockwise triangles.
    const float vertices[] = {-1, 1, 1, 1, 1, 0, -1, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    const float offset[] = {0, 0};
    // Eight 32-bit floats, four vec2 positions; the offset stream holds a single (0, 0).
    ResourceDesc vb = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageImmutable, 0, 8);
    vb.elementBits = 32;
    GpuResource vertexBuffer(&adapter(), vb, vertices);
    ResourceDesc ib = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0, 6);
    ib.elementBits = 16;
    GpuResource indexBuffer(&adapter(), ib, indices);
    ResourceDesc ob = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageImmutable, 0, 2);
    ob.elementBits = 32;
    GpuResource offsetBuffer(&adapter(), ob, offset);
    // Attribute 0 reads stream 0 and attribute 1 reads stream 1, two components each. The trailing
    // true is set on the offset attribute, which the instancing test shows advancing per instance.
    AttributeVertexInput layout({{0, 0, 2, 0}, {1, 1, 2, 0, true}});
    MeshBuffers mesh;
    mesh.indexBuffer = &indexBuffer;
    mesh.vertexBuffers[0] = &vertexBuffer;
    mesh.vertexBuffers[1] = &offsetBuffer;
    mesh.layout = &layout;
    mesh.flags = MeshBuffers::kIndex16 | (MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift);
    mesh.indexCount = 6;
    DrawItem item;
    item.program = program.get();
    item.mesh = &mesh;
    // One instance, so the single zero offset applies.
    item.instanceCount = 1;
    item.flags = DrawItem::kInstanced;

    auto target = Texture(kRGBA8, 8, 8);
    TargetSet set = Targets(target.get());
    set.clearFlags = TargetSet::kClearColor;
    draw().BindTargets(set);
    draw().Draw(item);
    std::vector<uint8_t> pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 8, 4, 0)[0], 255);  // top row lit
    EXPECT_EQ(Pixel(pixels, 8, 4, 3)[0], 255);
    EXPECT_EQ(Pixel(pixels, 8, 4, 4)[0], 0);  // bottom half dark
    EXPECT_EQ(Pixel(pixels, 8, 4, 7)[0], 0);

    // The same draw into the right half of the target: the rectangle is the viewport.
    set.left = 4;
    // kClearColor is still set, so rebinding clears again. Pixel (0, 0), lit by the first draw,
    // now reads 0, which shows the clear reaches outside the rectangle.
    draw().BindTargets(set);
    draw().Draw(item);
    pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 8, 0, 0)[0], 0);
    // Clip x from -1 to 1 now spans columns 4 to 7, so column 5 is lit.
    EXPECT_EQ(Pixel(pixels, 8, 5, 0)[0], 255);

    // A sub-range of the indices: only the first triangle (upper right in screen space).
    set.left = 0;
    draw().BindTargets(set);
    const uint32_t range[2] = {0, 3};
    // Indices 0 to 2 form the triangle (-1,1), (1,1), (1,0). Its diagonal y = 1 - (x + 1) / 2
    // leaves pixel (7, 0) inside and pixel (0, 3) outside.
    item.range = range;
    item.flags = 0;
    draw().Draw(item);
    pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 8, 7, 0)[0], 255);
    EXPECT_EQ(Pixel(pixels, 8, 0, 3)[0], 0);
}

TEST_F(Rendering, InstancesReadTheirOwnOffsets) {
    std::string error;
    auto program = BuildGlslProgram(kMeshVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 0.0f, 0.0f, 1.0f, 1.0f);
    // A small clockwise triangle in the upper-left quadrant, moved right / down per instance.
    const float vertices[] = {-1, 1, -0.5f, 1, -1, 0.5f};
    // Per-instance (x, y) pairs. 1.5 clip units is 12 of 16 pixels, so instance 1 lands at column
    // 12 and instance 2, moved down, at row 12.
    const float offsets[] = {0, 0, 1.5f, 0, 0, -1.5f};
    ResourceDesc vb = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDefault, 0, 6);
    vb.elementBits = 32;
    GpuResource vertexBuffer(&adapter(), vb, vertices);
    // The same description serves both buffers, since each holds six 32-bit floats.
    GpuResource offsetBuffer(&adapter(), vb, offsets);
    AttributeVertexInput layout({{0, 0, 2, 0}, {1, 1, 2, 0, true}});
    MeshBuffers mesh;
    mesh.vertexBuffers[0] = &vertexBuffer;
    mesh.vertexBuffers[1] = &offsetBuffer;
    mesh.layout = &layout;
    mesh.flags = MeshBuffers::kTriangleList << MeshBuffers::kTopologyShift;
    mesh.vertexCount = 3;
    DrawItem item{3, DrawItem::kInstanced, program.get(), &mesh, nullptr};
    auto target = Texture(kRGBA8, 16, 16);
    TargetSet set = Targets(target.get());
    set.clearFlags = TargetSet::kClearColor;
    draw().BindTargets(set);
    draw().Draw(item);
    std::vector<uint8_t> pixels = ReadBack(*target);
    EXPECT_EQ(Pixel(pixels, 16, 0, 0)[2], 255);   // instance 0, top left
    EXPECT_EQ(Pixel(pixels, 16, 12, 0)[2], 255);  // instance 1, top right
    EXPECT_EQ(Pixel(pixels, 16, 0, 12)[2], 255);  // instance 2, bottom left
    // No instance moves both right and down.
    EXPECT_EQ(Pixel(pixels, 16, 12, 12)[2], 0);
}

TEST_F(Rendering, DepthTestAndStencilWrite) {
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 1.0f, 0.0f, 0.0f, 1.0f);
    auto depthValue = DepthBuffer(*program, 0.7f);
    auto target = Texture(kRGBA8, 8, 8);
    auto depth = Texture(kD24S8, 8, 8, 0);
    TargetSet set = Targets(target.get(), depth.get());
    set.clearFlags = TargetSet::kClearColor | TargetSet::kClearDepthStencil;
    set.depthClear = 0.5f;
    draw().BindTargets(set);
    draw().DrawFullScreen(*program);  // behind the cleared depth
    EXPECT_EQ(Pixel(ReadBack(*target), 8, 2, 2)[0], 0);
    // depthValue sets the triangle's depth; 0.3 lies in front of the cleared 0.5.
    SetColor(*depthValue, 0.3f, 0, 0, 0);
    draw().DrawFullScreen(*program);  // in front
    EXPECT_EQ(Pixel(ReadBack(*target), 8, 2, 2)[0], 255);

    // Stencil: write 1 into the left half only (scissored, colour masked), then draw where it is 1.
    RenderStateDesc mark{};
    mark.flags = RenderStateDesc::kStencil | RenderStateDesc::kScissor;
    mark.depthFunc = Compare::Always;
    // All four colour channels are masked, so the marking pass writes only stencil.
    mark.writeDisable[0] = 0xF;
    mark.stencilReadMask = mark.stencilWriteMask = 0xFF;
    mark.stencilRef = 1;
    const uint8_t replaceAlways[4] = {1, 1, 3, Compare::Always};
    std::memcpy(mark.frontStencil, replaceAlways, 4);
    std::memcpy(mark.backStencil, replaceAlways, 4);
    // The test state copies mark's reference 1, masks and always-passing depth, then drops the
    // scissor and re-enables colour writes.
    RenderStateDesc test = mark;
    test.flags = RenderStateDesc::kStencil;
    test.writeDisable[0] = 0;
    const uint8_t keepEqual[4] = {1, 1, 1, Compare::Equal};
    std::memcpy(test.frontStencil, keepEqual, 4);
    std::memcpy(test.backStencil, keepEqual, 4);

    set.clearFlags = TargetSet::kClearColor | TargetSet::kClearDepthStencil;
    set.right = 4;  // scissor = the rectangle
    draw().BindTargets(set);
    SetColor(*color, 0.0f, 1.0f, 0.0f, 1.0f);
    program->renderState = adapter().GetRenderState(mark);
    // Stencil becomes 1 in columns 0 to 3 only.
    draw().DrawFullScreen(*program);
    set.right = 8;
    // No clear, so the stencil from the marking pass stays.
    set.clearFlags = 0;
    draw().BindTargets(set);
    program->renderState = adapter().GetRenderState(test);
    draw().DrawFullScreen(*program);
    std::vector<uint8_t> pixels = ReadBack(*target);
    // Green where the stencil equals 1, in the left half; the right half keeps the cleared 0.
    EXPECT_EQ(Pixel(pixels, 8, 1, 5)[1], 255);
    EXPECT_EQ(Pixel(pixels, 8, 6, 5)[1], 0);
}

TEST_F(Rendering, BlendCodesCombineWithTheTarget) {
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    // Source 0.25 in RGB with alpha 0.5, drawn over a clear of 0.5 with alpha 1.
    auto color = ColorBuffer(*program, 0.25f, 0.25f, 0.25f, 0.5f);
    auto depth = DepthBuffer(*program, 0.5f);
    auto target = Texture(kRGBA16F, 4, 4);
    TargetSet set = Targets(target.get());
    set.clearFlags = TargetSet::kClearColor;
    set.colorClear[0] = set.colorClear[1] = set.colorClear[2] = 0.5f;
    set.colorClear[3] = 1.0f;
    draw().BindTargets(set);
    RenderStateDesc additive{};
    additive.depthFunc = Compare::Always;
    additive.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    // Alpha code 0 becomes one/one/add.
    program->renderState = adapter().GetRenderState(additive);
    draw().DrawFullScreen(*program);
    std::vector<uint8_t> bytes = ReadBack(*target);
    uint16_t texel[4];
    std::memcpy(texel, bytes.data(), 8);
    // 0.5 + 0.25 = 0.75 in colour, and 1 + 0.5 = 1.5 in alpha, unclamped in half floats.
    EXPECT_EQ(HalfToFloat(texel[0]), 0.75f);
    EXPECT_EQ(HalfToFloat(texel[3]), 1.5f);

    RenderStateDesc alphaBlend{};
    alphaBlend.depthFunc = Compare::Always;
    alphaBlend.colorBlend[0] = Blend::Code(Blend::SrcAlpha, Blend::InvSrcAlpha, Blend::Add);
    alphaBlend.alphaBlend[0] = Blend::Code(Blend::Zero, Blend::Zero, Blend::Add);
    program->renderState = adapter().GetRenderState(alphaBlend);
    // Rebinding clears back to 0.5 before the second blend.
    draw().BindTargets(set);
    draw().DrawFullScreen(*program);
    bytes = ReadBack(*target);
    std::memcpy(texel, bytes.data(), 8);
    EXPECT_EQ(HalfToFloat(texel[0]), 0.375f);  // 0.25 * 0.5 + 0.5 * 0.5
    // Zero times source plus zero times destination.
    EXPECT_EQ(HalfToFloat(texel[3]), 0.0f);
}

TEST_F(Rendering, FirstNullColourSlotEndsTheList) {
    auto target = Texture(kRGBA8, 4, 4);
    const float red[4] = {1, 0, 0, 1};
    draw().ClearTarget(*target, red);
    TargetSet set;
    // Slot 0 is empty and slot 1 is set. Binding stops at the empty slot, so no target is bound,
    // the clear never reaches target, and it stays red.
    set.colorTargets[1] = target.get();
    set.right = set.bottom = 4;
    set.clearFlags = TargetSet::kClearColor;
    draw().BindTargets(set);
    EXPECT_EQ(Pixel(ReadBack(*target), 4, 1, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    draw().UnbindTargets();
}

TEST_F(Rendering, RedundantBindingsIssueNoGlCalls) {
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 1, 1, 1, 1);
    auto depth = DepthBuffer(*program, 0.5f);
    auto texture = Texture(kRGBA8, 4, 4);
    // The texture is sampled on pixel-stage slot 0, so there is a texture unit whose state the
    // shadow tracks.
    program->SetShaderResource(kPixelStage, 0, texture.get(), ImageSamplerDesc());
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto target = Texture(kRGBA8, 4, 4);
    TargetSet set = Targets(target.get());
    draw().BindTargets(set);
    draw().DrawFullScreen(*program);
    // The shadow tracks GL state and counts the calls issued; identical rebinds and draws must add
    // none.
    const uint64_t calls = draw().Shadow().CallCount();
    draw().BindTargets(set);
    draw().DrawFullScreen(*program);
    draw().DrawFullScreen(*program);
    EXPECT_EQ(draw().Shadow().CallCount(), calls);
    // Binding the sampled texture as a target unbinds it as an input first.
    EXPECT_EQ(draw().Shadow().BoundTexture(0), texture->GlName());
    draw().BindTargets(Targets(texture.get()));
    EXPECT_EQ(draw().Shadow().BoundTexture(0), 0u);
}

TEST_F(Rendering, SampledTexturesKeepRowZeroAtTheTop) {
    std::vector<uint8_t> data(4 * 4 * 4, 0);
    for (int x = 0; x < 4; ++x) data[x * 4 + 0] = 255;  // row 0 red
    for (int i = 4; i < 16; ++i) data[i * 4 + 2] = 255;  // the rest blue
    for (int i = 0; i < 16; ++i) data[i * 4 + 3] = 255;
    // Row 0 is uploaded first, and the copy shader fetches the texel at its own fragment
    // coordinate. The read-back equals the upload byte for byte only if upload, sampling and
    // read-back agree on which row is 0.
    auto source = Texture(kRGBA8, 4, 4, 0, data.data());
    const char* copyPS = R"(#version 450
layout(binding = 0) uniform sampler2D gSource;
layout(location = 0) out vec4 outColor;
void main() { outColor = texelFetch(gSource, ivec2(gl_FragCoord.xy), 0); })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, copyPS, error);
    ASSERT_TRUE(program) << error;
    auto depth = DepthBuffer(*program, 0.5f);
    program->SetShaderResource(kPixelStage, 0, source.get(), ImageSamplerDesc());
    program->textureUnits.push_back({kPixelStage, 0, 0, 0});
    auto target = Texture(kRGBA8, 4, 4);
    draw().BindTargets(Targets(target.get()));
    draw().DrawFullScreen(*program);
    std::vector<uint8_t> pixels = ReadBack(*target);
    EXPECT_EQ(pixels, data);
}

TEST_F(Rendering, CubeFacesAreSeparateTargets) {
    auto cube = Texture(kRGBA8, 4, 4, ResourceDesc::kCube);
    EXPECT_EQ(cube->Desc().arraySize, 6u);
    EXPECT_EQ(cube->GetShaderResourceView()->target, 0x8513u);  // GL_TEXTURE_CUBE_MAP
    for (uint32_t face = 0; face < 6; ++face) {
        TargetSet set = Targets(cube.get());
        // Each face is bound through its array slice and cleared on its own.
        set.arraySlice = face;
        set.clearFlags = TargetSet::kClearColor;
        // face / 5 gives 0, 0.2, ... up to 1.0, which is face * 51 in eight bits.
        set.colorClear[0] = face / 5.0f;
        set.colorClear[3] = 1.0f;
        draw().BindTargets(set);
        EXPECT_EQ(cube->GetRenderTargetView(face)->layer, static_cast<int32_t>(face));
    }
    for (uint32_t face = 0; face < 6; ++face) {
        // The first byte of each face is its red channel.
        EXPECT_EQ(ReadBack(*cube, face)[0], static_cast<uint8_t>(face * 51)) << "face " << face;
    }
}

TEST_F(Rendering, ScreenRelativeTargetsFollowResize) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kRenderTarget, kRGBA8, 32, 16);
    // kScreenHalf and kScreenQuarter tie each target's size to the screen.
    desc.flags2 = ResourceDesc::kScreenHalf;
    GpuResource half(&adapter(), desc);
    desc.flags2 = ResourceDesc::kScreenQuarter;
    GpuResource quarter(&adapter(), desc);
    const size_t live = adapter().LiveResources().size();
    // The view is fetched before the resize, so the target already has one when it is re-created.
    const auto* firstView = half.GetRenderTargetView(0);
    (void)firstView;
    // A 40x20 screen gives half 20x10 and quarter 10x5.
    screen().Resize(40, 20);
    EXPECT_EQ(half.Width(), 20u);
    EXPECT_EQ(half.Height(), 10u);
    EXPECT_EQ(quarter.Width(), 10u);
    EXPECT_EQ(quarter.Height(), 5u);
    EXPECT_EQ(screen().BackBuffer()->Width(), 40u);
    EXPECT_EQ(screen().Depth()->Height(), 20u);
    // The count is unchanged: the resize re-creates the targets in place rather than adding
    // resources.
    EXPECT_EQ(adapter().LiveResources().size(), live);
    // Still a working target after re-creation.
    const float green[4] = {0, 1, 0, 1};
    draw().ClearTarget(half, green);
    TargetSet set = Targets(&half);
    draw().BindTargets(set);
    EXPECT_EQ(ReadBack(half).size(), 20u * 10u * 4u);
    // (19, 9) is the last texel of the 20x10 target.
    EXPECT_EQ(Pixel(ReadBack(half), 20, 19, 9)[1], 255);
    screen().Resize(64, 32);
    EXPECT_EQ(half.Width(), 32u);
    // 4 bytes per back-buffer pixel at the new size.
    EXPECT_EQ(screen().ReadBackBuffer().size(), 64u * 32u * 4u);
    screen().Present(0);
}

TEST_F(Rendering, ProgramPipelinesAndLinkedProgramsAlternate) {
    const char* separableVS = R"(#version 450
out gl_PerVertex { vec4 gl_Position; };
layout(std140, binding = 1) uniform Depth { vec4 gDepth; };
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? -3.0 : 1.0);
    gl_Position = vec4(p, gDepth.x, 1.0);
})";
    std::string error;
    // The pipeline's vertex shader reads its depth from the Depth block at binding 1.
    auto pipeline = BuildGlslPipeline(separableVS, kColorPS, error);
    ASSERT_TRUE(pipeline) << error;
    auto linked = BuildGlslProgram(kFullScreenVS, kColorPS, error);
    ASSERT_TRUE(linked) << error;
    auto red = ColorBuffer(*pipeline, 1, 0, 0, 1);
    auto depth = DepthBuffer(*pipeline, 0.5f);
    auto green = ColorBuffer(*linked, 0, 1, 0, 1);
    // The linked program takes the pipeline's binding-1 buffer, so both draw at the depth
    // DepthBuffer set.
    linked->constantBuffers[1] = pipeline->constantBuffers[1];
    auto target = Texture(kRGBA8, 4, 4);
    draw().BindTargets(Targets(target.get()));
    // Drawing linked, then pipeline, then linked checks each switch between the two kinds of
    // program; the centre pixel shows whichever drew last.
    draw().DrawFullScreen(*linked);
    draw().DrawFullScreen(*pipeline);
    EXPECT_EQ(Pixel(ReadBack(*target), 4, 2, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    draw().DrawFullScreen(*linked);
    EXPECT_EQ(Pixel(ReadBack(*target), 4, 2, 2), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(Rendering, IndependentBlendingPerTarget) {
    const char* twoTargetsPS = R"(#version 450
layout(std140, binding = 0) uniform Params { vec4 gColor; };
layout(location = 0) out vec4 outFirst;
layout(location = 1) out vec4 outSecond;
void main() { outFirst = gColor; outSecond = gColor; })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, twoTargetsPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 0.5f, 0.5f, 0.5f, 0.5f);
    auto depth = DepthBuffer(*program, 0.5f);
    auto first = Texture(kRGBA16F, 2, 2);
    auto second = Texture(kRGBA16F, 2, 2);
    TargetSet set = Targets(first.get());
    set.colorTargets[1] = second.get();
    set.clearFlags = TargetSet::kClearColor;
    // All four channels are cleared to 0.25, and the shader writes 0.5 to both targets.
    set.colorClear[0] = set.colorClear[1] = set.colorClear[2] = set.colorClear[3] = 0.25f;
    draw().BindTargets(set);
    RenderStateDesc desc{};
    // kIndependentBlend gives slot 1 its own blend code and write mask.
    desc.flags = RenderStateDesc::kIndependentBlend;
    desc.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    desc.writeDisable[1] = 0xE;  // second target: red only, no blending
    program->renderState = adapter().GetRenderState(desc);
    draw().DrawFullScreen(*program);
    auto texel = [&](GpuResource& t, int c) {
        std::vector<uint8_t> bytes = ReadBack(t);
        uint16_t h;
        std::memcpy(&h, &bytes[c * 2], 2);
        return HalfToFloat(h);
    };
    // First target: 0.25 + 0.5 = 0.75 in red and in alpha.
    EXPECT_EQ(texel(*first, 0), 0.75f);
    EXPECT_EQ(texel(*first, 3), 0.75f);
    // Second target: red is replaced by 0.5 without blending, and green is masked and keeps 0.25.
    EXPECT_EQ(texel(*second, 0), 0.5f);
    EXPECT_EQ(texel(*second, 1), 0.25f);
    // Back to one description for all targets: the second target blends again.
    RenderStateDesc shared{};
    // Without kIndependentBlend, slot 0's additive blend applies to both targets and the mask is
    // gone, so green becomes 0.25 + 0.5 = 0.75.
    shared.colorBlend[0] = Blend::Code(Blend::One, Blend::One, Blend::Add);
    program->renderState = adapter().GetRenderState(shared);
    draw().DrawFullScreen(*program);
    EXPECT_EQ(texel(*second, 1), 0.75f);
}

TEST_F(Rendering, IndexOnlyDrawsFeedVertexIdsFromTheIndexBuffer) {
    // Indices 0, 1, 2 give the full-screen triangle; indices 0, 2, 1 its back face.
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, kColorPS, error);
    ASSERT_TRUE(program) << error;
    auto color = ColorBuffer(*program, 1, 1, 0, 1);
    auto depth = DepthBuffer(*program, 0.5f);
    // The first three indices, 0, 2, 1, draw the back face; the last three draw the front-facing
    // 0, 1, 2.
    const uint32_t indices[6] = {0, 2, 1, 0, 1, 2};
    ResourceDesc ib = MakeResourceDesc(ResourceDesc::kIndexBuffer | ResourceDesc::kUsageImmutable, 0, 6);
    ib.elementBits = 32;
    GpuResource indexBuffer(&adapter(), ib, indices);
    auto target = Texture(kRGBA8, 4, 4);
    TargetSet set = Targets(target.get());
    set.clearFlags = TargetSet::kClearColor;
    draw().BindTargets(set);
    // Three 32-bit indices draw only the culled back face, so the pixel keeps the clear.
    draw().DrawIndexed(*program, indexBuffer, 3, MeshBuffers::kIndex32);
    EXPECT_EQ(Pixel(ReadBack(*target), 4, 1, 1)[0], 0);
    draw().DrawIndexed(*program, indexBuffer, 6, MeshBuffers::kIndex32);
    // Six indices: the second triangle lights the pixel yellow.
    EXPECT_EQ(Pixel(ReadBack(*target), 4, 1, 1), (std::array<uint8_t, 4>{255, 255, 0, 255}));
}

TEST(MeshFlags, TopologyAndIndexSizeFromFlags) {
    int patch = 0;
    uint32_t bytes = 0;
    // Topology codes start at bit 8.
    EXPECT_EQ(DrawContext::GlTopology(1u << 8, patch), 0x0000u);  // GL_POINTS
    EXPECT_EQ(DrawContext::GlTopology(2u << 8, patch), 0x0001u);  // GL_LINES
    EXPECT_EQ(DrawContext::GlTopology(3u << 8, patch), 0x0004u);  // GL_TRIANGLES
    EXPECT_EQ(DrawContext::GlTopology(4u << 8, patch), 0x0003u);  // GL_LINE_STRIP
    EXPECT_EQ(DrawContext::GlTopology(5u << 8, patch), 0x0005u);  // GL_TRIANGLE_STRIP
    EXPECT_EQ(DrawContext::GlTopology(6u << 8, patch), 0x000Au);  // GL_LINES_ADJACENCY
    EXPECT_EQ(DrawContext::GlTopology(7u << 8, patch), 0x000Cu);  // GL_TRIANGLES_ADJACENCY
    // patch is written only for patch lists, so it is still 0 here.
    EXPECT_EQ(patch, 0);
    // For patches the low bits carry the control-point count, 4 here.
    EXPECT_EQ(DrawContext::GlTopology((8u << 8) | 4, patch), 0x000Eu);  // GL_PATCHES
    EXPECT_EQ(patch, 4);
    // With both size flags set, 16-bit wins: GL_UNSIGNED_SHORT, 2 bytes.
    EXPECT_EQ(DrawContext::GlIndexType(MeshBuffers::kIndex16 | MeshBuffers::kIndex32, bytes), 0x1403u);
    EXPECT_EQ(bytes, 2u);
    // GL_UNSIGNED_INT, 4 bytes.
    EXPECT_EQ(DrawContext::GlIndexType(MeshBuffers::kIndex32, bytes), 0x1405u);
    EXPECT_EQ(bytes, 4u);
    // Codes outside 1 to 8, patches without a control-point count, and flags with no index size
    // end the process with these messages.
    EXPECT_DEATH(DrawContext::GlTopology(9u << 8, patch), "no topology");
    EXPECT_DEATH(DrawContext::GlTopology(0, patch), "no topology");
    EXPECT_DEATH(DrawContext::GlTopology(8u << 8, patch), "control-point count");
    EXPECT_DEATH(DrawContext::GlIndexType(0, bytes), "index size");
}
