// Direct3D 11 shaders as they are found in the wild: what the old compiler accepted compiles to
// the same meaning here, or is refused with the construct named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/GlslTranslator.h"
#include "platform/HlslSourceFixes.h"
#include "platform/ShaderCompiler.h"

namespace {

// Uses fresh binding counters for every call. A failed translation is recorded as a test failure,
// but its text is still returned, so the caller's searches fail as well.
std::string Glsl(const ShaderCompileOutput& out, ShaderStage stage) {
    ProgramBindingCounters counters;
    TranslateOutput t = TranslateToGlsl(out.spirv, stage, nullptr, counters);
    EXPECT_TRUE(t.ok) << t.messages;
    return t.shader.glsl;
}

// The default file name "legacy.hlsl" is the prefix the expected messages below search for, such
// as "legacy.hlsl:2:".
ShaderCompileOutput Ps(const std::string& source, const std::string& path = "legacy.hlsl") {
    return CompileHlsl(source, "ps_5_0", "main", path);
}

TEST(LegacyHlsl, UnsignedIntIsUint) {
    ShaderCompileOutput out = Ps(
        "#define COUNT_T unsigned int\n"
        "cbuffer CB : register(b0) { unsigned int g_iLevel; COUNT_T g_count; };\n"
        "// unsigned in a comment stays: unsigned int\n"
        "float4 main() : SV_Target { unsigned int x = g_iLevel + g_count; return x; }\n");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    // Only g_iLevel is searched for; the macro spelling and the comment in the source only have to
    // get through compilation.
    EXPECT_NE(Glsl(out, kPixelStage).find("uint g_iLevel"), std::string::npos);
}

TEST(LegacyHlsl, LoopVariableStaysInScopeAfterTheLoop) {
    ShaderCompileOutput out = Ps(
        "float4 main() : SV_Target {\n"
        "  float4 c = 0;\n"
        "  [unroll] for (uint i = 0, j = 1; i < 4; i++) { c.x += i * j; }\n"
        "  for (i = 0; i < 2; i++) { c.y += i; }\n"
        "  for (uint i = 5; i < 7; i++) c.z += i;\n"  // declared again, as the old compiler allowed
        "  c.w = i;\n"
        "  return c;\n"
        "}\n");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    // c.w reads the counter of the last loop, which ran from 5.
    std::string glsl = Glsl(out, kPixelStage);
    // Captures the id that is assigned 5u and requires a later ".w = float(" with that same id. In
    // ECMAScript regex, [^]* matches any characters, newlines included.
    EXPECT_TRUE(std::regex_search(glsl, std::regex(R"((_\d+) = 5u;[^]*\.w = float\(\1\);)"))) << glsl;
}

TEST(LegacyHlsl, ErrorsAfterARewriteStillNameTheAuthorsLine) {
    ShaderCompileOutput out = Ps(
        "float4 main() : SV_Target {\n"
        "  for (uint i = 0; i < 4; i++) {}\n"
        "  for (i = 0; i < 2; i++) {}\n"
        "  return gMissing;\n"
        "}\n");
    EXPECT_FALSE(out.Succeeded());
    EXPECT_NE(out.messages.find("legacy.hlsl:4: 'gMissing'"), std::string::npos) << out.messages;
}

TEST(LegacyHlsl, CastsToArraysCopyElementsInOrder) {
    ShaderCompileOutput out = Ps(
        "static const uint Val[4] = (uint[4])uint4(4, 5, 6, 7);\n"
        "cbuffer CB : register(b0) { float4 gDepthsData[2]; float2x2 gM; };\n"
        "float4 main() : SV_Target {\n"
        "  float d[8] = (float[8])gDepthsData;\n"
        "  float m[4] = (float[4])gM;\n"
        "  float v[3] = (float[3])float3(1, 2, 3);\n"
        "  uint w[2]; w = (uint[2])uint2(8, 9);\n"
        "  return float4(d[5], Val[2], m[1] + v[2], w[1] - 9);\n"
        "}\n");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    std::string glsl = Glsl(out, kPixelStage);
    // d[5] is gDepthsData[1].y, Val[2] is 6, m[1] is row 0 column 1, v[2] is 3 and w[1] is 9.
    EXPECT_TRUE(std::regex_search(
        glsl, std::regex(R"((_\d+) = _\d+\.gDepthsData\[1u\];[^]*vec4\(\1\.y, 6\.0, _\d+\[0\]\.y \+ 3\.0, )"
                         R"(float\((_\d+)\.y - 9u\)\))")))
        << glsl;
}

TEST(LegacyHlsl, ReturningALikeStructCopiesItsMembers) {
    const std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "legacy_test";
    std::filesystem::create_directories(dir);
    // The header is written next to vs.hlsl, so the quoted include is found beside the file being
    // compiled.
    std::ofstream(dir / "types.hlsli") << "struct Interpolants { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n";
    ShaderCompileOutput out = CompileHlsl(
        "#include \"types.hlsli\"\n"
        "struct Vertex { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "Interpolants main(Vertex In) { return In; }\n",
        "vs_5_0", "main", (dir / "vs.hlsl").string());
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    std::string glsl = Glsl(out, kVertexStage);
    // pos carries SV_Position in Interpolants, so it has to reach gl_Position, while uv becomes a
    // named stage output.
    EXPECT_NE(glsl.find("gl_Position = "), std::string::npos) << glsl;
    EXPECT_NE(glsl.find("_entryPointOutput_uv = "), std::string::npos) << glsl;
}

TEST(LegacyHlsl, TexelOffsetsFromLoopCountersUnroll) {
    ShaderCompileOutput out = Ps(
        "Texture2D t : register(t0); SamplerState s : register(s0);\n"
        "float4 main(float2 uv : TEXCOORD0) : SV_Target {\n"
        "  float4 c = 0;\n"
        "  for (int y = -1; y <= 1; y++) for (int x = -1; x <= 1; x++) c += t.Sample(s, uv, int2(x, y));\n"
        "  for (int k = 0; k < 64; k++) c.x += sin(k * uv.x);\n"
        "  return c / 9;\n"
        "}\n");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    std::string glsl = Glsl(out, kPixelStage);
    std::regex offset("textureOffset\\(");
    // Three values of y times three of x make 9 textureOffset calls once both sampling loops are
    // unrolled; any fewer means a loop survived.
    EXPECT_EQ(std::distance(std::sregex_iterator(glsl.begin(), glsl.end(), offset), std::sregex_iterator()), 9);
    EXPECT_NE(glsl.find("for ("), std::string::npos) << glsl;  // the loop without samples stays a loop
    // A loop bound the compiler cannot know stays a loop, and the offset stays refused.
    ShaderCompileOutput dynamic = Ps(
        "Texture2D t : register(t0); SamplerState s : register(s0); cbuffer CB : register(b0) { int n; };\n"
        "float4 main(float2 uv : TEXCOORD0) : SV_Target {\n"
        "  float4 c = 0; for (int x = 0; x < n; x++) c += t.Sample(s, uv, int2(x, 0)); return c;\n"
        "}\n");
    EXPECT_FALSE(dynamic.Succeeded());
    // n comes from a cbuffer, so the loop cannot be unrolled and the offset int2(x, 0) has no
    // constant value.
    EXPECT_NE(dynamic.messages.find("texel offset is not a constant"), std::string::npos) << dynamic.messages;
}

TEST(LegacyHlsl, UnusedLoopsAreNotUnrolledWhenNothingNeedsIt) {
    ShaderCompileOutput out = Ps(
        "float4 main() : SV_Target { float4 c = 0; for (int x = 0; x < 3; x++) c += x; return c; }\n");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    EXPECT_NE(Glsl(out, kPixelStage).find("for ("), std::string::npos);
}

// name becomes the gtest case name, source is compiled through Ps, and expected is a substring the
// messages must contain, including the file and line.
struct Refused {
    const char* name;
    const char* source;
    const char* expected;
};

class RefusedConstructs : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedConstructs, NameTheConstructAndLine) {
    const Refused& r = GetParam();
    ShaderCompileOutput out = Ps(r.source);
    EXPECT_FALSE(out.Succeeded());
    EXPECT_NE(out.messages.find(r.expected), std::string::npos) << out.messages;
}

// The lambda turns each name into the test's suffix, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConstructs,
    ::testing::Values(
        // Integer matrices whose layout the host sees, or that a macro names, stay refused.
        Refused{"IntMatrixInCbuffer",
                "cbuffer CB : register(b0) {\n int2x3 m; };\nfloat4 main() : SV_Target { return float4(m[0], 1); }",
                "legacy.hlsl:2: integer matrix type 'int2x3' cannot be lowered here"},
        Refused{"IntMatrixAsABuffersElement",
                "struct S { uint2x4 u; };\nStructuredBuffer<S> b : register(t0);\n"
                "float4 main() : SV_Target { return b[0].u[1].x; }",
                "legacy.hlsl:1: integer matrix type 'uint2x4' cannot be lowered here"},
        Refused{"MatrixTemplateOfIntThroughAMacro",
                "#define M matrix<int, 2, 2>\nfloat4 main() : SV_Target { M u = 0; return u[1].x; }",
                "legacy.hlsl:2: integer matrix type 'matrix<int, ...>' cannot be lowered here"},
        Refused{"IntMatrixIncrement", "float4 main() : SV_Target {\n int2x2 a = 1;\n a++;\n return a[0].x; }",
                "legacy.hlsl:3: operation on integer matrix 'a' cannot be lowered"},
        Refused{"Interface", "\n\ninterface ILight { float3 Shade(); };\nfloat4 main() : SV_Target { return 1; }",
                "legacy.hlsl:3: class linkage (interface 'ILight'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Integer matrices that only live in locals, statics or function parameters compile; the refused
// cases above are those whose layout the host sees or that a macro names.
TEST(LegacyHlsl, IntegerMatricesOutsideHostLayoutsCompile) {
    for (const char* source : {
             "float4 main() : SV_Target { uint2x4 u = 0; return u[1].x; }",
             "float4 main() : SV_Target { matrix<int, 2, 2> u = { 1, 2, 3, 4 }; return u._m10 + u._22; }",
             "static const bool2x2 kMask = { true, false, false, true };\n"
             "int3x2 Scale(int3x2 m, int s) { m *= s; return m; }\n"
             "float4 main() : SV_Target { int3x2 m = Scale((int3x2)1, 3); return m[2].y * kMask._m11; }",
         }) {
        ShaderCompileOutput out = Ps(source);
        EXPECT_TRUE(out.Succeeded()) << source << "\n" << out.messages;
    }
    // A later error still names the author's line.
    ShaderCompileOutput out = Ps("float4 main() : SV_Target {\n int2x3 m = 0;\n m = m + 1;\n return gMissing; }");
    EXPECT_NE(out.messages.find("legacy.hlsl:4: 'gMissing'"), std::string::npos) << out.messages;
}

TEST(LegacyHlsl, TheWordInterfaceInACommentOrStringIsNotClassLinkage) {
    ShaderCompileOutput out = Ps(
        "// This interface matches the C++ side.\n"
        "/* interface ILight { } */\n"
        "float4 main() : SV_Target { return 1; }\n");
    EXPECT_TRUE(out.Succeeded()) << out.messages;
}

TEST(LegacyHlsl, InterfaceInAnIncludedHeaderIsNamed) {
    const std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "legacy_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "light.hlsli") << "\ninterface ILight { float3 Shade(); };\n";
    ShaderCompileOutput out = CompileHlsl("#include \"light.hlsli\"\nfloat4 main() : SV_Target { return 1; }\n",
                                          "ps_5_0", "main", (dir / "ps.hlsl").string());
    EXPECT_FALSE(out.Succeeded());
    EXPECT_NE(out.messages.find("light.hlsli:2: class linkage (interface 'ILight'"), std::string::npos)
        << out.messages;
}

TEST(LegacyHlsl, IncludeConventionsOfWindowsShaders) {
    // shaders/effects/blur.hlsl includes ..\settings.h, a header from the shader root and one
    // whose case differs; the root is the folder of the file compiled.
    const std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "include_conventions";
    // Removing the folder first keeps files from an earlier run from satisfying an include the
    // test means to exercise.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "effects");
    std::filesystem::create_directories(dir / "Common");
    std::ofstream(dir / "settings.h") << "#define TAPS 3\n";
    // Weight uses TAPS, which only resolves when settings.h is included before this header, as
    // blur.hlsli does.
    std::ofstream(dir / "Common" / "Filter.hlsli") << "float Weight(int i) { return 1.0 / TAPS; }\n";
    std::ofstream(dir / "rootonly.hlsli") << "float Gain() { return 2; }\n";
    // The includes use backslashes, "common\\filter.hlsli" differs in case from
    // Common/Filter.hlsli, and rootonly.hlsli is not beside blur.hlsli but in the folder of
    // main.hlsl.
    std::ofstream(dir / "effects" / "blur.hlsli")
        << "#include \"..\\settings.h\"\n#include \"..\\common\\filter.hlsli\"\n#include \"rootonly.hlsli\"\n";
    ShaderCompileOutput out = CompileHlsl(
        "#include \"effects\\blur.hlsli\"\nfloat4 main() : SV_Target { return Weight(0) * Gain(); }\n", "ps_5_0",
        "main", (dir / "main.hlsl").string());
    EXPECT_TRUE(out.Succeeded()) << out.messages;
}

TEST(LegacyHlsl, AnExactIncludeNameWinsOverACaseInsensitiveOne) {
    const std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "include_case";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Value.hlsli") << "float Value() { return 1; }\n";
    std::ofstream(dir / "value.hlsli") << "float Value() { return 2; }\n";
    ShaderCompileOutput out = CompileHlsl("#include \"value.hlsli\"\nfloat4 main() : SV_Target { return Value(); }\n",
                                          "ps_5_0", "main", (dir / "main.hlsl").string());
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    // The lowercase header returns 2, so vec4(2.0) shows that the exact name was taken over
    // Value.hlsli.
    EXPECT_NE(Glsl(out, kPixelStage).find("vec4(2.0)"), std::string::npos);
}

TEST(HlslSourceFixes, RewritesKeepEveryLineEnd) {
    const std::string text =
        "unsigned\nint a; // unsigned int\n\"unsigned int\"\nfloat b[2] = (float[2])\nfloat2(1,\n2);\n"
        "void f() { for (int i = 0;\n i < 2; i++) {}\n i = 3; }\n";
    HlslFixOptions options;
    options.hoistLoopVariables = true;
    std::string fixed = FixLegacyHlsl(text, "x.hlsl", options);
    // Each rewrite must keep the count of newlines, which keeps later error lines matching the
    // author's lines.
    EXPECT_EQ(std::count(fixed.begin(), fixed.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
    // "unsigned\nint" becomes "uint" followed by the newline and a space in place of the removed
    // word, so the line break stays where it was.
    EXPECT_EQ(fixed.rfind("uint\n a;", 0), 0u) << fixed;
    EXPECT_NE(fixed.find("// unsigned int"), std::string::npos);
    EXPECT_NE(fixed.find("\"unsigned int\""), std::string::npos);
    // Hoisting declares the counter in a new block before the loop, so the later "i = 3" still
    // sees it.
    EXPECT_NE(fixed.find("{ int i; for (i = 0;"), std::string::npos) << fixed;
}

TEST(HlslSourceFixes, DamagedTextNeverBreaksTheRewriter) {
    HlslFixOptions options;
    options.hoistLoopVariables = true;
    HlslStructMembers structs;
    options.structs = &structs;
    for (const char* text : {"(float[", "(float[4])", "(float[4])(", "for (int i", "for (int i = 0; i < 3",
                             "unsigned", "struct S {", "/* unterminated", "\"unterminated", "#define X \\",
                             "(uint[99999999999])x", "{ for (int i = (1; i", "return x;}", "int2x3", "(int2x3)",
                             "matrix<int, 2,", "{ int2x3 m = {", "{ int2x3 m; m = ", "{ int2x3 m; m._m01_",
                             "{ int2x3 a; a + ", "{ int2x3 a; x = (a * ) + a", "void f(int2x3 m"}) {
        options.structReturnLines = {{"x.hlsl", 1}};
        // Each truncated text goes through all three entry points; the test passes if none of them
        // crashes or hangs.
        CollectStructMembers(text, structs);
        (void)FixLegacyHlsl(text, "x.hlsl", options);
        (void)FindUnsupportedHlsl(text, "x.hlsl");
    }
}

}  // namespace

namespace {

TEST(HlslSourceFixes, PathologicalNestingStaysFast) {
    // Deep nesting and many unclosed casts must not make the rewrites quadratic.
    std::string text;
    // 20000 nested loops, each needing its counter hoisted, followed by 20000 unclosed array
    // casts.
    for (int i = 0; i < 20000; ++i) text += "{ for (int i = 0; i < 1; i++) ";
    for (int i = 0; i < 20000; ++i) text += "x = (float[2])(";
    HlslFixOptions options;
    options.hoistLoopVariables = true;
    HlslStructMembers structs;
    options.structs = &structs;
    for (int line = 1; line < 3; ++line) options.structReturnLines.insert({"x.hlsl", line});
    text += "\nreturn v;" + std::string(20000, '}');
    const std::string fixed = FixLegacyHlsl(text, "x.hlsl", options);
    // Hoisting only adds text, so a longer result shows that the rewrites ran instead of giving up
    // on this input.
    EXPECT_GT(fixed.size(), text.size());
}

}  // namespace
