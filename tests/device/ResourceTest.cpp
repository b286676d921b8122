/*
 * Exercises GpuResource creation, upload, mapping, copying and compute access against the adapter
 * of the DeviceTest fixture. Most tests build a resource from a ResourceDesc, move its contents
 * into a staging copy with CopyResource or the ReadBack helpers, then compare mapped bytes against
 * the source data. Compute tests bind a buffer or image through SetUnorderedAccess plus an
 * unorderedAccessBindings entry before Dispatch. The remaining tests cover the live-resource list,
 * cached views and the fatal checks on impossible descriptions.
 */
#include "DeviceFixture.h"

#include <numeric>

using Resources = DeviceTest;

TEST_F(Resources, BlockCompressedInitialDataCoversEverySliceAndMip) {
    // BC1 8x8 with its full chain: 8x8 (4 blocks), 4x4, 2x2 and 1x1 (one whole block each).
    const uint32_t mipBytes[4] = {32, 8, 8, 8};
    // 56 bytes is the sum of mipBytes, 32 + 8 + 8 + 8; filling them with 1, 2, 3 ... makes every
    // byte distinct, so a mip read from the wrong offset cannot match.
    std::vector<uint8_t> data(56);
    std::iota(data.begin(), data.end(), 1);
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUsageImmutable,
                                         0x11103, 8, 8);
    desc.mipCount = 4;
    GpuResource texture(&adapter(), desc, data.data());
    desc.flags = ResourceDesc::kTexture | ResourceDesc::kUsageStaging;
    GpuResource staging(&adapter(), desc);
    draw().CopyResource(staging, texture);
    size_t offset = 0;
    for (uint32_t mip = 0; mip < 4; ++mip) {
        MappedSubresource mapped = staging.Map(MapMode::Read, mip);
        std::vector<uint8_t> got(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + mipBytes[mip]);
        staging.Unmap();
        // offset walks the packed initial data: mip 1 starts at byte 32, mip 2 at 40 and mip 3 at
        // 48.
        EXPECT_EQ(got, std::vector<uint8_t>(data.begin() + offset, data.begin() + offset + mipBytes[mip])) << "mip " << mip;
        offset += mipBytes[mip];
    }
}

TEST_F(Resources, ArrayInitialDataIsSliceMajorAndTooManyMipsAreCut) {
    // Two slices of 2x2 RGBA8 with a requested chain of 5 mips: only 2 exist (2x2, 1x1).
    std::vector<uint8_t> data((16 + 4) * 2);
    std::iota(data.begin(), data.end(), 0);
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource, 0x10204, 2, 2);
    desc.arraySize = 2;
    desc.mipCount = 5;
    GpuResource texture(&adapter(), desc, data.data());
    EXPECT_EQ(texture.MipCount(), 2u);
    desc.flags = ResourceDesc::kTexture | ResourceDesc::kUsageStaging;
    GpuResource staging(&adapter(), desc);
    draw().CopyResource(staging, texture);
    // The subresource index is mip + slice * mipCount, using the cut count of 2: slice 1, mip 1 is
    // 1 + 1 * 2 = 3.
    MappedSubresource slice1mip1 = staging.Map(MapMode::Read, 1 + 1 * 2);
    // Slice-major layout puts slice 1 mip 0 at bytes 20-35 and its 1x1 mip at byte 36, so the
    // first byte read is 36.
    EXPECT_EQ(static_cast<uint8_t*>(slice1mip1.data)[0], 36);
    staging.Unmap();
    MappedSubresource slice1mip0 = staging.Map(MapMode::Read, 0 + 1 * 2);
    EXPECT_EQ(static_cast<uint8_t*>(slice1mip0.data)[0], 20);
    // Two texels of 4 bytes each give a row pitch of 8 with no padding.
    EXPECT_EQ(slice1mip0.rowPitch, 8u);
    staging.Unmap();
}

TEST_F(Resources, ThreeComponentTexturesTakeThreeBytesPerTexel) {
    const uint8_t rgb[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource, 0x10203, 2, 2);
    GpuResource texture(&adapter(), desc, rgb);
    // 24 bits means no padding to a fourth byte: the 12 input bytes must come back as exactly 12
    // bytes.
    EXPECT_EQ(texture.ElementBits(), 24u);
    std::vector<uint8_t> back = ReadBack(texture);
    EXPECT_EQ(back, std::vector<uint8_t>(std::begin(rgb), std::end(rgb)));
}

TEST_F(Resources, DynamicWriteDiscardAndStagingReadBackOfBuffers) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kVertexBuffer | ResourceDesc::kUsageDynamic, 0, 4);
    desc.elementBits = 32;
    GpuResource dynamic(&adapter(), desc);
    // Byte size is width times element size: 4 elements of 32 bits give 16 bytes.
    EXPECT_EQ(dynamic.ByteSize(), 16u);
    MappedSubresource mapped = dynamic.Map(MapMode::WriteDiscard);
    const uint32_t values[4] = {1, 2, 3, 0xDEADBEEF};
    std::memcpy(mapped.data, values, sizeof values);
    dynamic.Unmap();
    EXPECT_EQ(ReadBackBuffer<uint32_t>(dynamic), std::vector<uint32_t>(std::begin(values), std::end(values)));
}

TEST_F(Resources, ComputeDispatchUpdatesAStructuredBuffer) {
    std::vector<uint32_t> values(64);
    std::iota(values.begin(), values.end(), 0);
    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), 64, 4, values.data());
    EXPECT_EQ(buffer->Desc().flags, 0x40041u);
    EXPECT_EQ(buffer->Desc().elementBits, 32u);
    const char* source = R"(#version 450
layout(local_size_x = 64) in;
layout(std430, binding = 2) buffer Values { uint gValues[]; };
void main() { gValues[gl_GlobalInvocationID.x] = gValues[gl_GlobalInvocationID.x] * 3u + 1u; })";
    std::string error;
    auto program = BuildGlslComputeProgram(source, error);
    ASSERT_TRUE(program) << error;
    program->SetUnorderedAccess(0, buffer.get());
    // Connects unordered-access slot 0 to the shader's binding 2; the third field is -1 here,
    // while the append-counter test passes the counter block's binding there.
    program->unorderedAccessBindings.push_back({0, 2, -1});
    // One group of 64 invocations covers all 64 elements.
    draw().Dispatch(*program, 1, 1);
    std::vector<uint32_t> result = ReadBackBuffer<uint32_t>(*buffer);
    // Each element becomes v * 3 + 1: element 0 gives 1 and element 63 gives 63 * 3 + 1 = 190.
    EXPECT_EQ(result[0], 1u);
    EXPECT_EQ(result[63], 190u);
}

TEST_F(Resources, UnorderedAccessTextureWrittenByCompute) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUnorderedAccess,
                                         0x50304, 8, 8);
    GpuResource image(&adapter(), desc);
    const char* source = R"(#version 450
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba16f, binding = 1) uniform writeonly image2D gOut;
void main() { imageStore(gOut, ivec2(gl_GlobalInvocationID.xy), vec4(gl_GlobalInvocationID.xy, 0.0, 1.0)); })";
    std::string error;
    auto program = BuildGlslComputeProgram(source, error);
    ASSERT_TRUE(program) << error;
    program->SetUnorderedAccess(0, &image);
    program->unorderedAccessBindings.push_back({0, 1, -1});
    draw().Dispatch(*program, 1, 1);
    std::vector<uint8_t> bytes = ReadBack(image);
    // Texels are four half floats, 8 bytes each, so texel (5, 2) starts at byte (2 * 8 + 5) * 8 =
    // 168.
    uint16_t texel[4];
    std::memcpy(texel, &bytes[(2 * 8 + 5) * 8], 8);  // x 5, y 2
    // The shader stores the invocation coordinates, and half floats hold small integers exactly,
    // so exact equality is used.
    EXPECT_EQ(HalfToFloat(texel[0]), 5.0f);
    EXPECT_EQ(HalfToFloat(texel[1]), 2.0f);
}

TEST_F(Resources, LiveListTracksCreationAndDestruction) {
    // Counts are taken relative to the starting size, so resources that already exist don't affect
    // the result.
    const size_t before = adapter().LiveResources().size();
    {
        auto texture = Texture(0x10201, 4, 4);
        EXPECT_EQ(adapter().LiveResources().size(), before + 1);
        EXPECT_EQ(adapter().LiveResources().back(), texture.get());
        // Views are created once.
        EXPECT_EQ(texture->GetShaderResourceView(), texture->GetShaderResourceView());
        EXPECT_EQ(texture->GetRenderTargetView(0), texture->GetRenderTargetView(0));
    }
    // Leaving the scope destroys the texture, which removes it from the list again.
    EXPECT_EQ(adapter().LiveResources().size(), before);
}

TEST_F(Resources, ImpossibleDescriptionsStopTheProgram) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kUsageImmutable, 0x10204, 4, 4);
    // EXPECT_DEATH runs each construction in a child process and passes when it terminates with a
    // matching message; EXPECT_EXIT below also demands exit code 1 for the unknown format code.
    EXPECT_DEATH(GpuResource(&adapter(), desc), "immutable resource without initial data");
    desc = MakeResourceDesc(ResourceDesc::kTexture, 0x10204, 4, 4);
    desc.elementBits = 16;
    EXPECT_DEATH(GpuResource(&adapter(), desc), "element size differs");
    desc = MakeResourceDesc(ResourceDesc::kTexture, 0x12345, 4, 4);
    EXPECT_EXIT(GpuResource(&adapter(), desc), ::testing::ExitedWithCode(1), "Could not find format");
}

TEST_F(Resources, AppendCounterStartsAtZeroInEveryDispatch) {
    // 16 elements of 4 bytes with a counter; no initial data is passed, and slot 4 is expected to
    // read 0.
    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), 16, 4, nullptr, ResourceDesc::kUavCounter);
    const char* source = R"(#version 450
layout(local_size_x = 4) in;
layout(std430, binding = 3) buffer Items { uint gItems[]; };
layout(std430, binding = 4) buffer Counter { uint gCount; };
void main() { uint slot = atomicAdd(gCount, 1u); gItems[slot] = 100u + slot; })";
    std::string error;
    auto program = BuildGlslComputeProgram(source, error);
    ASSERT_TRUE(program) << error;
    program->SetUnorderedAccess(0, buffer.get());
    program->unorderedAccessBindings.push_back({0, 3, 4});
    draw().Dispatch(*program, 1, 1);
    draw().Dispatch(*program, 1, 1);  // overwrites slots 0-3 again instead of appending at 4
    std::vector<uint32_t> items = ReadBackBuffer<uint32_t>(*buffer);
    // Four invocations take slots 0-3 and write 100 + slot, so slot 3 holds 103 after either
    // dispatch.
    EXPECT_EQ(items[3], 103u);
    EXPECT_EQ(items[4], 0u);
}

TEST_F(Resources, DynamicTexturesTakeWriteDiscardUploads) {
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUsageDynamic,
                                         0x10207, 2, 2);
    GpuResource texture(&adapter(), desc);
    MappedSubresource mapped = texture.Map(MapMode::WriteDiscard);
    // Two 4-byte texels per row give a pitch of 8, which the 16-byte memcpy below relies on since
    // it writes both rows back to back.
    ASSERT_EQ(mapped.rowPitch, 8u);
    // BGRA order in memory: blue 1, green 2, red 3, alpha 4.
    const uint8_t bgra[16] = {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4};
    std::memcpy(mapped.data, bgra, sizeof bgra);
    texture.Unmap();
    desc.flags = ResourceDesc::kTexture | ResourceDesc::kUsageStaging;
    GpuResource staging(&adapter(), desc);
    draw().CopyResource(staging, texture);
    mapped = staging.Map(MapMode::Read);
    EXPECT_EQ(std::memcmp(mapped.data, bgra, sizeof bgra), 0);
    staging.Unmap();
    EXPECT_DEATH(texture.Map(MapMode::Read), "read map of a non-staging resource");
}

TEST_F(Resources, TypedBuffersAreReadThroughBufferTextures) {
    const float values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ResourceDesc desc = MakeResourceDesc(ResourceDesc::kShaderResource | ResourceDesc::kUsageImmutable, 0x50404, 2);
    GpuResource buffer(&adapter(), desc, values);
    // Two elements fill 32 bytes, so each element is 16 bytes: values 1-4 and 5-8.
    EXPECT_EQ(buffer.ByteSize(), 32u);
    const ShaderResourceView* view = buffer.GetShaderResourceView();
    EXPECT_FALSE(view->buffer);
    EXPECT_EQ(view->target, 0x8C2Au);  // GL_TEXTURE_BUFFER
    const char* readPS = R"(#version 450
layout(binding = 0) uniform samplerBuffer gValues;
layout(location = 0) out vec4 outColor;
void main() { outColor = texelFetch(gValues, 1) / 8.0; })";
    std::string error;
    auto program = BuildGlslProgram(kFullScreenVS, readPS, error);
    ASSERT_TRUE(program) << error;
    auto depth = DepthBuffer(*program, 0.5f);
    program->SetShaderResource(kPixelStage, 0, &buffer);
    program->textureUnits.push_back({kPixelStage, 0, -1, 0});
    auto target = Texture(0x10204, 1, 1);
    draw().BindTargets(Targets(target.get()));
    draw().DrawFullScreen(*program);
    std::vector<uint8_t> pixels = ReadBack(*target);
    // texelFetch at index 1 returns 5, 6, 7, 8; divided by 8, red is 5 / 8, which 5 * 255 / 8 puts
    // at 159 as an 8-bit value, and alpha 8 / 8 gives 255.
    EXPECT_NEAR(pixels[0], 5 * 255 / 8, 1);
    EXPECT_EQ(pixels[3], 255);
}
