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

// Writes the source into the build directory, overwriting any earlier file of that name, and
// builds it with mainCS as the only entry point. A failed build is recorded with the compiler's
// last error, and null is returned so the caller's ASSERT stops the test.
std::unique_ptr<ShaderProgram> BuildCompute(const std::string& file, const std::string& source) {
    const std::filesystem::path path = std::filesystem::path(QUOLM_BINARY_DIR) / file;
    // The temporary stream is flushed and closed at the end of this statement, before the build
    // reads the file.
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
    // Ten 4-byte elements, one for each gOut index from 0 to 9.
    auto out = GpuResource::CreateStructuredBuffer(&adapter(), 10, 4, nullptr);
    program->SetUnorderedAccess(0, out.get());
    draw().Dispatch(*program, 1, 1);
    // The cast spreads the two float4 values into 1 through 8, and doubling gives 2 through 16.
    // Sum() gives 36, and gWords[0] + gWords[3] gives 10 + 40 = 50.
    EXPECT_EQ(ReadBackBuffer<float>(*out), (std::vector<float>{2, 4, 6, 8, 10, 12, 14, 16, 36, 50}));
}

// Integer matrices run as arrays of rows: indexing, constructors, splats, _m access, element-wise
// operators with HLSL precedence, and mul give what the same expressions give on the CPU.
TEST_F(LegacyHlslCompute, IntegerMatricesComputeElementWise) {
    auto program = BuildCompute("int_matrix.hlsl", R"(
RWStructuredBuffer<int> gOut : register(u0);
int2x3 Twice(int2x3 m) { return m + m; }
[numthreads(1, 1, 1)]
void mainCS()
{
    int2x3 a = int2x3(1, -2, 3, 4, 5, -6);
    int2x3 b = int2x3(int3(7, 8, 9), int3(10, 11, 12));
    uint2x4 u = 3;
    u[1] = uint4(10, 20, 30, 40);
    u._m02 += 5;
    int2x3 c = a * b + Twice(a);
    c -= 1;
    bool2x3 less = a < b - 10;
    int2 r = mul(a, int3(1, 2, 3));
    uint4 v = mul(uint2(2, 3), u);
    int bits = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) {
            gOut[i * 3 + j] = c[i][j];
            if (less[i][j]) bits |= 1 << (i * 3 + j);
        }
    gOut[6] = a._m12 + b._21 * 100;
    gOut[7] = r.x;
    gOut[8] = r.y;
    gOut[9] = bits;
    for (int k = 0; k < 4; ++k) gOut[10 + k] = (int)v[k];
}
)");
    ASSERT_TRUE(program);
    const int a[2][3] = {{1, -2, 3}, {4, 5, -6}}, b[2][3] = {{7, 8, 9}, {10, 11, 12}};
    uint32_t u[2][4] = {{3, 3, 3, 3}, {10, 20, 30, 40}};
    // This mirrors the shader: the splat sets every entry to 3, row 1 is replaced, and _m02 (row
    // 0, column 2) becomes 8.
    u[0][2] += 5;
    std::vector<int> expected(14, 0);
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            // HLSL * on matrices is element-wise, so c = a * b + 2a - 1. For example, element
            // [0][0] is 1 * 7 + 2 - 1 = 8.
            expected[i * 3 + j] = a[i][j] * b[i][j] + (a[i][j] + a[i][j]) - 1;
            // The subtraction binds before <. Only a[1][2] = -6 < 12 - 10 holds, so bits = 1 << 5
            // = 32.
            if (a[i][j] < b[i][j] - 10) expected[9] |= 1 << (i * 3 + j);
            // mul(a, (1, 2, 3)) takes the dot product of each row with the vector: r.x = 1 - 4 + 9
            // = 6 and r.y = 4 + 10 - 18 = -4.
            expected[7 + i] += a[i][j] * (j + 1);
        }
    }
    // _m12 is zero-based and _21 is one-based, so both name row 1 in C terms: -6 + 10 * 100 = 994.
    expected[6] = a[1][2] + b[1][0] * 100;
    // A row vector times a matrix: v[k] = 2 * u[0][k] + 3 * u[1][k]. For example, k = 2 gives 2 *
    // 8 + 3 * 30 = 106.
    for (int k = 0; k < 4; ++k) expected[10 + k] = static_cast<int>(2 * u[0][k] + 3 * u[1][k]);
    auto out = GpuResource::CreateStructuredBuffer(&adapter(), 14, 4, nullptr);
    program->SetUnorderedAccess(0, out.get());
    draw().Dispatch(*program, 1, 1);
    EXPECT_EQ(ReadBackBuffer<int>(*out), expected);
}

}  // namespace
