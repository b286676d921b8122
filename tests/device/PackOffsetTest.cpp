// packoffset does not move a constant: members keep declaration order with std140 offsets, and
// the reflected offsets that setting by name uses are the ones the translated shader reads.
#include <filesystem>
#include <fstream>

#include "DeviceFixture.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"

namespace {

using PackOffset = DeviceTest;

TEST_F(PackOffset, ValuesSetByNameReachTheShader) {
    // The shader is written into the build folder on every run, so the text below is what gets
    // compiled.
    const std::filesystem::path path = std::filesystem::path(QUOLM_BINARY_DIR) / "packoffset.hlsl";
    std::ofstream(path) << R"(
cbuffer Params : register(b0)
{
    float  gScale : packoffset(c1.y);
    float4 gTint  : packoffset(c0);
    float2 gShift : packoffset(c1.z);
    uint   gCount : packoffset(c2);
};
RWStructuredBuffer<float4> gOut : register(u0);
[numthreads(1, 1, 1)] void mainCS() { gOut[0] = gTint; gOut[1] = float4(gScale, gShift, gCount); }
)";
    ShaderEntryPoints entries;
    entries.compute = "mainCS";
    ShaderProgram program;
    ASSERT_TRUE(BuildProgramFromSource(path.string(), entries, program, true, true)) << LastCompileError();
    ConstantBuffer* cb = program.GetConstantBuffer(0);
    ASSERT_NE(cb, nullptr);
    // A 4-byte gScale at 0 pushes the float4 gTint up to 16; the 8-byte gShift at 32 ends at 40,
    // where gCount starts.
    EXPECT_EQ(cb->Find("gScale")->offset, 0);
    EXPECT_EQ(cb->Find("gTint")->offset, 16);
    EXPECT_EQ(cb->Find("gShift")->offset, 32);
    EXPECT_EQ(cb->Find("gCount")->offset, 40);

    const float tint[4] = {1, 2, 3, 4}, shift[2] = {6, 7};
    cb->Begin();
    cb->Set("gScale", 5.0f);
    cb->Set("gTint", tint);
    cb->Set("gShift", shift);
    cb->Set("gCount", 8u);
    cb->End();
    // Two 16-byte elements, one per float4 that mainCS writes.
    auto out = GpuResource::CreateStructuredBuffer(&adapter(), 2, 16, nullptr);
    program.SetUnorderedAccess(0, out.get());
    draw().Dispatch(program, 1, 1);
    // gOut[0] is the tint; gOut[1] packs gScale, both gShift values and gCount converted to float.
    EXPECT_EQ(ReadBackBuffer<float>(*out), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
