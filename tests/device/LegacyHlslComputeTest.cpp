// Legacy HLSL constructs the front end only takes after a rewrite, run on the device: the values
// they compute are the ones the old compiler's code gave.
#include <filesystem>
#include <fstream>

#include "DeviceFixture.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/ShaderProgram.h"

namespace {

using LegacyHlslCompute = DeviceTest;

std::unique_ptr<ShaderProgram> BuildCompute(const std::string& file, const std::string& source) {
    const std::filesystem::path path = std::filesystem::path(QUOLM_BINARY_DIR) / file;
    std::ofstream(path) << source;
    ShaderEntryPoints entries;
    entries.compute = "mainCS";
    auto program = std::make_unique<ShaderProgram>();
    EXPECT_TRUE(BuildProgramFromSource(path.string(), entries, *program, true, true)) << LastCompileError();
    return program->Linked() ? std::move(program) : nullptr;
}

// A global static copy of a constant-buffer array holds the buffer's values when the entry point runs.
TEST_F(LegacyHlslCompute, StaticArrayCastFromAConstantBufferArray) {
    auto program = BuildCompute("static_cast.hlsl", R"(
cbuffer Params : register(b0) { float4 gPacked[2]; uint4 gBits; };
RWStructuredBuffer<float> gOut : register(u0);
static float gCopy[8] = (float[8])gPacked;
static const float kScale = 2;
static uint gWords[4] = (uint[4])gBits;
float Sum() { float s = 0; for (int i = 0; i < 8; ++i) s += gCopy[i]; return s; }
[numthreads(1, 1, 1)]
void mainCS()
{
    for (int i = 0; i < 8; ++i) gOut[i] = gCopy[i] * kScale;
    gOut[8] = Sum();
    gOut[9] = float(gWords[0] + gWords[3]);
}
)");
    ASSERT_TRUE(program);
    const float packed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint32_t bits[4] = {10, 20, 30, 40};
    ConstantBuffer* cb = program->GetConstantBuffer(0);
    ASSERT_NE(cb, nullptr);
    cb->Begin();
    cb->Set("gPacked", packed);
    cb->Set("gBits", bits);
    cb->End();
    auto out = GpuResource::CreateStructuredBuffer(&adapter(), 10, 4, nullptr);
    program->SetUnorderedAccess(0, out.get());
    draw().Dispatch(*program, 1, 1);
    EXPECT_EQ(ReadBackBuffer<float>(*out), (std::vector<float>{2, 4, 6, 8, 10, 12, 14, 16, 36, 50}));
}

}  // namespace
