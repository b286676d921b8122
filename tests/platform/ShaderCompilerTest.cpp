/*
 * Tests the HLSL-to-SPIR-V compiler and the SPIR-V-to-GLSL translator together. Each test compiles
 * HLSL text, or a file from the test data folder, with CompileHlsl, hands the module to
 * TranslateToGlsl, then checks the reflected layout, the assigned bindings and the GLSL text. One
 * ProgramBindingCounters value is passed by reference to each translation of a program and
 * advances as bindings are taken, so a later stage starts after the units an earlier one used.
 * Stage interfaces are matched by passing the previous stage's outputs, and the domain stage also
 * takes the hull stage's tessellation modes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/GlslTranslator.h"
#include "platform/ShaderCompiler.h"

namespace {

// Only builds the path; whether the file exists is left to ReadFile and the compiler.
std::string HlslPath(const std::string& name) { return std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/hlsl/" + name; }

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string rather than an error, so a wrong name shows up as a compile failure.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Passing the file's own path as the last argument lets includes resolve next to it;
// IncludeResolvesNextToTheIncludingFile depends on this.
ShaderCompileOutput CompileFile(const std::string& name, const char* target, const char* entry) {
    std::string path = HlslPath(name);
    return CompileHlsl(ReadFile(path), target, entry, path);
}

// Uses EXPECT rather than ASSERT so the calling test keeps running and gets the returned shader
// even when translation failed. The counters are updated in place, so calling this for several
// stages with one counters value numbers their bindings as one program.
TranslatedShader Translate(const ShaderCompileOutput& compiled, ShaderStage stage,
                           const std::vector<StageInterfaceVariable>* previous, ProgramBindingCounters& counters) {
    TranslateOutput out = TranslateToGlsl(compiled.spirv, stage, previous, counters);
    EXPECT_TRUE(out.ok) << out.messages;
    return out.shader;
}

// Returns the first variable with that exact name, or null when there is none.
const ShaderVariableInfo* FindVariable(const ConstantBufferInfo& cb, const std::string& name) {
    for (const ShaderVariableInfo& v : cb.variables)
        if (v.name == name) return &v;
    return nullptr;
}

// Location given to a GLSL interface variable whose name contains `fragment`.
int LocationOf(const std::string& glsl, const std::string& direction, const std::string& fragment) {
    // Group 1 is the location number and group 2 the variable name. The type must be lowercase
    // letters and digits, as in vec4. The fragment is a substring test and the first matching line
    // wins, so a short fragment such as "c" must not occur in an earlier declaration's name.
    // Returns -1 when no line matches.
    std::regex line("layout\\(location = (\\d+)\\) " + direction + " [a-z0-9]+ ([A-Za-z0-9_]+)");
    for (auto it = std::sregex_iterator(glsl.begin(), glsl.end(), line); it != std::sregex_iterator(); ++it)
        if ((*it)[2].str().find(fragment) != std::string::npos) return std::stoi((*it)[1].str());
    return -1;
}

// One shader entry point: a file under tests/data/shaders/hlsl, a target profile such as vs_5_0,
// and the entry function's name.
struct EntryCase {
    const char* file;
    const char* target;
    const char* entry;
};

class ProductionShaders : public ::testing::TestWithParam<EntryCase> {};

// The stage comes from the target's prefix and is dereferenced without a check, so each listed
// target must have a known prefix. Each entry is translated on its own, with no previous stage and
// fresh counters.
TEST_P(ProductionShaders, CompileToSpirvAndTranslate) {
    const EntryCase& c = GetParam();
    ShaderCompileOutput out = CompileFile(c.file, c.target, c.entry);
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    EXPECT_EQ(out.spirv[0], 0x07230203u);
    ProgramBindingCounters counters;
    TranslatedShader shader = Translate(out, *StageFromPrefix(c.target), nullptr, counters);
    // rfind with position 0 only looks at the start, so this asserts the GLSL begins with the
    // version line.
    EXPECT_EQ(shader.glsl.rfind("#version 450", 0), 0u);
}

// Each file and entry pair appears once, so the generated names below stay unique.
INSTANTIATE_TEST_SUITE_P(
    Entries, ProductionShaders,
    ::testing::Values(EntryCase{"gbuffer.hlsl", "vs_5_0", "mainVS"}, EntryCase{"gbuffer.hlsl", "ps_5_0", "mainPS"},
                      EntryCase{"particles.hlsl", "cs_5_0", "mainCS"}, EntryCase{"tessellation.hlsl", "vs_5_0", "mainVS"},
                      EntryCase{"tessellation.hlsl", "hs_5_0", "mainHS"}, EntryCase{"tessellation.hlsl", "ds_5_0", "mainDS"},
                      EntryCase{"tessellation.hlsl", "ps_5_0", "mainPS"}, EntryCase{"sprites.hlsl", "vs_5_0", "mainVS"},
                      EntryCase{"sprites.hlsl", "gs_5_0", "mainGS"}, EntryCase{"sprites.hlsl", "ps_5_0", "mainPS"},
                      EntryCase{"fullscreen.hlsl", "vs_5_0", "mainVS"}, EntryCase{"fullscreen.hlsl", "ps_5_0", "mainPS"},
                      EntryCase{"compute.hlsl", "cs_5_0", "mainCS"}),
    [](const auto& info) {
        // For example "gbuffer.hlsl" and "mainVS" give "gbuffer_mainVS". Everything from the first
        // dot on is dropped so the name holds only characters gtest accepts.
        std::string file = info.param.file;
        return file.substr(0, file.find('.')) + "_" + info.param.entry;
    });

// Offsets follow std140 so they match the GLSL block, while sizes are the HLSL sizes. A vector's
// end is not padded, so a float can pack right after a float3.
TEST(ShaderReflection, ConstantBuffersUseStd140OffsetsWithHlslSizes) {
    ShaderCompileOutput out = CompileFile("gbuffer.hlsl", "ps_5_0", "mainPS");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader ps = Translate(out, kPixelStage, nullptr, counters);
    ASSERT_EQ(ps.reflection.constantBuffers.size(), 2u);

    const ConstantBufferInfo& frame = ps.reflection.constantBuffers[0];
    EXPECT_EQ(frame.name, "PerFrame");
    EXPECT_EQ(frame.slot, 0u);
    struct Expect {
        const char* name;
        uint32_t offset, size;
    };
    // gTime packs at 76 into the end of gCameraPos's 16 bytes. gSunDir cannot start at 84 because
    // a three-component vector needs 16-byte alignment, so it moves to 96. For gWeights, 52 is 3 ×
    // 16 + 4: array elements on a 16-byte stride, with the last element counted only to its own
    // end.
    for (const Expect& e : {Expect{"gViewProj", 0, 64}, Expect{"gCameraPos", 64, 12}, Expect{"gTime", 76, 4},
                            Expect{"gExposure", 80, 4}, Expect{"gSunDir", 96, 12}, Expect{"gInvScreen", 112, 8},
                            Expect{"gFrame", 120, 4}, Expect{"gWeights", 128, 52}}) {
        const ShaderVariableInfo* v = FindVariable(frame, e.name);
        ASSERT_NE(v, nullptr) << e.name;
        EXPECT_EQ(v->offset, e.offset) << e.name;
        EXPECT_EQ(v->size, e.size) << e.name;
    }
    // The last variable ends at 128 + 52 = 180, which is rounded up to a multiple of 16, giving
    // 192.
    EXPECT_EQ(frame.size, 192u);

    const ConstantBufferInfo& object = ps.reflection.constantBuffers[1];
    EXPECT_EQ(object.slot, 1u);
    // A two-component vector needs 8-byte alignment in std140, so 84 rounds up to 88.
    EXPECT_EQ(FindVariable(object, "gUvScale")->offset, 88u);  // float then float2: 84 in HLSL
    EXPECT_EQ(FindVariable(object, "gMaterialId")->offset, 96u);
    EXPECT_EQ(object.size, 112u);
    // The GLSL block states the same offsets, so the driver agrees with the reflection.
    EXPECT_NE(ps.glsl.find("std140) uniform ps_PerObject"), std::string::npos);
}

// Loose globals are gathered into a "$Globals" buffer on slot 0, ahead of the declared cbuffer at
// register b3.
TEST(ShaderReflection, GlobalsAndMatricesAndNestedStructs) {
    const char* source = R"(
        float4 gTint;
        float gScale;
        struct Light { float3 dir; float power; float2 cone; };
        cbuffer Lights : register(b3) { float gA; float3x3 gRot; Light gLights[2]; int gCount; };
        float4 main() : SV_Target { return gTint * gScale + gLights[1].power * gRot[0].x + gA * gCount; })";
    // No file name is passed, which is enough here because the text has no includes.
    ShaderCompileOutput out = CompileHlsl(source, "ps_5_0", "main");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader ps = Translate(out, kPixelStage, nullptr, counters);
    ASSERT_EQ(ps.reflection.constantBuffers.size(), 2u);
    const ConstantBufferInfo& globals = ps.reflection.constantBuffers[0];
    EXPECT_EQ(globals.name, "$Globals");
    EXPECT_EQ(globals.slot, 0u);
    // gTint takes bytes 0 to 15, so gScale follows at 16.
    EXPECT_EQ(FindVariable(globals, "gScale")->offset, 16u);
    const ConstantBufferInfo& lights = ps.reflection.constantBuffers[1];
    EXPECT_EQ(lights.slot, 3u);
    // A matrix starts on a 16-byte boundary, so gRot does not pack after gA at 4.
    EXPECT_EQ(FindVariable(lights, "gRot")->offset, 16u);
    EXPECT_EQ(FindVariable(lights, "gRot")->size, 44u);  // three 16-byte vectors, the last one unpadded
    // gRot occupies three full 16-byte rows in the layout (16 + 48 = 64), although its reported
    // size is 44.
    EXPECT_EQ(FindVariable(lights, "gLights")->offset, 64u);
    // A Light element is dir (12) plus power (4) then cone at 16 to 24, rounded to a 32-byte
    // stride. Two elements give 32 + 24 = 56.
    EXPECT_EQ(FindVariable(lights, "gLights")->size, 56u);  // 32-byte elements, the last ending at 24
    // 64 plus two full 32-byte elements gives 128.
    EXPECT_EQ(FindVariable(lights, "gCount")->offset, 128u);
}

TEST(ShaderReflection, TexturesSamplersAndCombinedPairs) {
    ShaderCompileOutput out = CompileFile("gbuffer.hlsl", "ps_5_0", "mainPS");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    // Preset so the test can check that new units are handed out after the ones already counted.
    counters.textureUnits = 5;  // as if an earlier stage of the program used five units
    TranslatedShader ps = Translate(out, kPixelStage, nullptr, counters);

    ASSERT_EQ(ps.reflection.resources.size(), 4u);
    EXPECT_EQ(ps.reflection.resources[2].name, "gEnvironment");
    EXPECT_EQ(ps.reflection.resources[2].dimension, TextureDimension::Cube);
    EXPECT_EQ(ps.reflection.resources[3].dimension, TextureDimension::Tex2DArray);
    ASSERT_EQ(ps.reflection.samplers.size(), 2u);
    EXPECT_FALSE(ps.reflection.samplers[0].comparison);
    EXPECT_TRUE(ps.reflection.samplers[1].comparison);

    // Four (texture, sampler) pairs, each on its own unit after the ones already taken.
    ASSERT_EQ(ps.samplerBindings.size(), 4u);
    // Sets remove duplicates, so a size of 4 for units proves each pair got a distinct unit.
    std::set<std::pair<uint32_t, int32_t>> pairs;
    std::set<uint32_t> units;
    for (const CombinedSamplerBinding& b : ps.samplerBindings) {
        pairs.emplace(b.textureSlot, b.samplerSlot);
        units.insert(b.unit);
        EXPECT_GE(b.unit, 5u);
    }
    // Textures 0 to 2 share sampler 0. Texture 3, the 2D array, pairs with the comparison sampler
    // 1, which is why a sampler2DArrayShadow appears in the GLSL.
    EXPECT_EQ(pairs, (std::set<std::pair<uint32_t, int32_t>>{{0, 0}, {1, 0}, {2, 0}, {3, 1}}));
    EXPECT_EQ(units.size(), 4u);
    // 5 preset units plus 4 pairs gives 9.
    EXPECT_EQ(counters.textureUnits, 9u);
    EXPECT_NE(ps.glsl.find("sampler2DArrayShadow"), std::string::npos);
}

// gImage is read twice, by Load and by indexing, yet only two bindings come out, one per texture.
// A -1 sampler slot marks a combined binding that no HLSL sampler feeds.
TEST(ShaderReflection, TextureLoadWithoutSamplerHasNoSamplerSlot) {
    const char* source = R"(
        Texture2D<float4> gImage : register(t4);
        Buffer<float4> gTable : register(t5);
        float4 main(float4 pos : SV_Position) : SV_Target { return gImage.Load(int3(pos.xy, 0)) + gImage[uint2(1, 1)] + gTable[2]; })";
    ShaderCompileOutput out = CompileHlsl(source, "ps_5_0", "main");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader ps = Translate(out, kPixelStage, nullptr, counters);
    ASSERT_EQ(ps.samplerBindings.size(), 2u);
    for (const CombinedSamplerBinding& b : ps.samplerBindings) EXPECT_EQ(b.samplerSlot, -1);
    EXPECT_TRUE(ps.reflection.samplers.empty());
    EXPECT_EQ(ps.reflection.resources[1].kind, ShaderResourceKind::TypedBuffer);
}

// The read-only structured buffer and the structured UAVs become storage blocks, and the two
// textured UAVs become images. The counters started at zero, so they advance by exactly those
// counts.
TEST(ShaderReflection, ComputeBuffersAndImages) {
    ShaderCompileOutput out = CompileFile("particles.hlsl", "cs_5_0", "mainCS");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader cs = Translate(out, kComputeStage, nullptr, counters);

    ASSERT_EQ(cs.reflection.resources.size(), 1u);
    EXPECT_EQ(cs.reflection.resources[0].kind, ShaderResourceKind::StructuredBuffer);
    EXPECT_EQ(cs.reflection.resources[0].stride, 16u);
    const auto& uavs = cs.reflection.unorderedAccess;
    ASSERT_EQ(uavs.size(), 4u);
    EXPECT_EQ(uavs[0].name, "gParticles");
    EXPECT_EQ(uavs[0].stride, 48u);
    EXPECT_EQ(uavs[1].name, "gDensity");  // written only: stored in the bound texture's format
    EXPECT_FALSE(uavs[1].read);
    // An empty format means the GLSL image is declared writeonly with no format qualifier, as
    // checked on the cs_gDensity line below.
    EXPECT_EQ(uavs[1].format, "");
    EXPECT_EQ(uavs[2].name, "gHistory");  // read as well, with the format it declares
    EXPECT_TRUE(uavs[2].read);
    EXPECT_EQ(uavs[2].format, "rgba16f");
    EXPECT_EQ(uavs[3].kind, ShaderResourceKind::StructuredBuffer);

    EXPECT_NE(cs.glsl.find("uniform writeonly image2D cs_gDensity"), std::string::npos);
    EXPECT_NE(cs.glsl.find("rgba16f) uniform image2D cs_gHistory"), std::string::npos);
    EXPECT_EQ(cs.storageBlockBindings.size(), 3u);
    EXPECT_EQ(cs.imageBindings.size(), 2u);
    EXPECT_EQ(counters.storageBuffers, 3u);
    EXPECT_EQ(counters.imageUnits, 2u);
    // The front end's int literal added to a uint atomically is repaired, so the module validates.
    EXPECT_EQ(out.messages, "");
    // The atomic add's operand is converted to uint in the emitted GLSL.
    EXPECT_NE(cs.glsl.find("._data[0], uint(1))"), std::string::npos);
}

// The append buffer's hidden counter is a second storage block. It is tagged as a counter and
// carries the same slot as register u1, but gets its own binding number.
TEST(ShaderReflection, AppendBufferCounterGetsItsOwnBinding) {
    const char* source = R"(
        AppendStructuredBuffer<float4> gOut : register(u1);
        [numthreads(8, 1, 1)] void main(uint3 id : SV_DispatchThreadID) { gOut.Append(float4(id, 1)); })";
    ShaderCompileOutput out = CompileHlsl(source, "cs_5_0", "main");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader cs = Translate(out, kComputeStage, nullptr, counters);
    ASSERT_EQ(cs.reflection.unorderedAccess.size(), 1u);
    EXPECT_TRUE(cs.reflection.unorderedAccess[0].hasCounter);
    ASSERT_EQ(cs.storageBlockBindings.size(), 2u);
    EXPECT_EQ(cs.storageBlockBindings[1].source, StorageBufferSource::Counter);
    EXPECT_EQ(cs.storageBlockBindings[1].slot, 1u);
    EXPECT_NE(cs.storageBlockBindings[0].binding, cs.storageBlockBindings[1].binding);
}

// Each bit of vertexInputMask marks one semantic the shader reads. VertexInputLocation gives the
// number of set bits below a semantic's bit, so used inputs get consecutive locations with no
// gaps.
TEST(ShaderInterface, VertexInputsTakeLocationsBySemantic) {
    ShaderCompileOutput out = CompileFile("gbuffer.hlsl", "vs_5_0", "mainVS");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader vs = Translate(out, kVertexStage, nullptr, counters);
    // POSITION 1, NORMAL 2, TEXCOORD0 16, WORLD0-3 24-27; TANGENT is declared but never read.
    EXPECT_EQ(vs.vertexInputMask, (1u << 1) | (1u << 2) | (1u << 16) | (0xFu << 24));
    // Bit 16 has bits 1 and 2 below it, so TEXCOORD0 lands at location 2.
    EXPECT_EQ(VertexInputLocation(vs.vertexInputMask, 16), 2u);
    EXPECT_EQ(LocationOf(vs.glsl, "in", "uv"), 2);
    // Bit 26, WORLD2, has bits 1, 2, 16, 24 and 25 below it, so its location is 5.
    EXPECT_EQ(LocationOf(vs.glsl, "in", "world2"), 5);
    EXPECT_NE(vs.glsl.find("gl_InstanceID"), std::string::npos);
    EXPECT_EQ(vs.glsl.find("BaseInstance"), std::string::npos);
}

// The vertex stage's outputs are passed to the pixel translation, so each pixel input takes the
// location of the output with the same semantic. Matching ignores case (color1 finds COLOR1), and
// a missing index reads as 0 (NORMAL finds NORMAL0).
TEST(ShaderInterface, LaterStagesReadOutputsBySemanticNotOrder) {
    const char* vsSource = R"(
        struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 n : NORMAL; float4 c : COLOR1; };
        VSOut mainVS(uint id : SV_VertexID) { VSOut o; o.pos = float4(id, 0, 0, 1); o.uv = id; o.n = id; o.c = id; return o; })";
    const char* psSource = R"(
        float4 mainPS(float4 c : color1, float4 pos : SV_Position, float3 n : NORMAL, float extra : TEXCOORD5) : SV_Target0
        { return c + float4(n, extra); })";
    ShaderCompileOutput vsOut = CompileHlsl(vsSource, "vs_5_0", "mainVS");
    ShaderCompileOutput psOut = CompileHlsl(psSource, "ps_5_0", "mainPS");
    ASSERT_TRUE(vsOut.Succeeded()) << vsOut.messages;
    ASSERT_TRUE(psOut.Succeeded()) << psOut.messages;
    ProgramBindingCounters counters;
    TranslatedShader vs = Translate(vsOut, kVertexStage, nullptr, counters);
    TranslatedShader ps = Translate(psOut, kPixelStage, &vs.outputs, counters);
    // SV_Position is a built-in, not a located output, so only uv, n and c count.
    ASSERT_EQ(vs.outputs.size(), 3u);
    auto outputLocation = [&](const char* semantic) {
        for (const StageInterfaceVariable& v : vs.outputs)
            if (v.semantic == semantic) return static_cast<int>(v.location);
        return -1;
    };
    EXPECT_EQ(LocationOf(ps.glsl, "in", "c"), outputLocation("COLOR1"));
    EXPECT_EQ(LocationOf(ps.glsl, "in", "n"), outputLocation("NORMAL0"));
    // 3 is one past the vertex stage's three outputs.
    EXPECT_EQ(LocationOf(ps.glsl, "in", "extra"), 3);  // nothing writes it: a location of its own
    EXPECT_NE(vs.glsl.find("gl_VertexID"), std::string::npos);
}

// The check that common.hlsl is absent makes sure the second compile below can only fail because
// of the lookup rule.
TEST(ShaderCompiler, IncludeResolvesNextToTheIncludingFile) {
    // gbuffer.hlsl includes common.hlsl, which is not in the working directory.
    ASSERT_FALSE(std::filesystem::exists("common.hlsl"));
    EXPECT_TRUE(CompileFile("gbuffer.hlsl", "vs_5_0", "mainVS").Succeeded());
    // Without a file name the include is looked up in the working directory only.
    ShaderCompileOutput out = CompileHlsl(ReadFile(HlslPath("gbuffer.hlsl")), "vs_5_0", "mainVS");
    EXPECT_FALSE(out.Succeeded());
    EXPECT_NE(out.messages.find("common.hlsl"), std::string::npos) << out.messages;
}

TEST(ShaderCompiler, NestedIncludeFromASubfolderUsesThatFoldersFile) {
    // The folder is under the build tree, and this test and the next both reuse it.
    std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "include_test";
    std::filesystem::create_directories(dir / "lib");
    // Each temporary ofstream is flushed and closed at the end of its statement, so the files are
    // complete before the compile.
    std::ofstream(dir / "lib" / "a.hlsl") << "#include \"b.hlsl\"\n";
    std::ofstream(dir / "lib" / "b.hlsl") << "float4 Tint() { return float4(1, 0, 0, 1); }\n";
    // Not valid HLSL, so the compile fails if the include in lib/a.hlsl resolves against the top
    // folder instead of lib.
    std::ofstream(dir / "b.hlsl") << "this file must not be included\n";
    std::string main = "#include \"lib/a.hlsl\"\nfloat4 main() : SV_Target { return Tint(); }\n";
    ShaderCompileOutput out = CompileHlsl(main, "ps_5_0", "main", (dir / "main.hlsl").string());
    EXPECT_TRUE(out.Succeeded()) << out.messages;
}

// The file includes itself, so include processing must stop with an error.
TEST(ShaderCompiler, SelfIncludeFailsInsteadOfHanging) {
    std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "include_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "loop.hlsl") << "#include \"loop.hlsl\"\nfloat4 main() : SV_Target { return 1; }\n";
    std::string path = (dir / "loop.hlsl").string();
    ShaderCompileOutput out = CompileHlsl(ReadFile(path), "ps_5_0", "main", path);
    EXPECT_FALSE(out.Succeeded());
    EXPECT_FALSE(out.messages.empty());
}

// One failing case: the test name, the HLSL text, the target profile, and a fragment the messages
// must contain.
struct BadShader {
    const char* name;
    const char* source;
    const char* target;
    const char* expected;  // must appear in the messages
};

class BadShaders : public ::testing::TestWithParam<BadShader> {};

TEST_P(BadShaders, FailWithAMessage) {
    const BadShader& b = GetParam();
    // Every case compiles entry "main" under the name "bad.hlsl", so line-based messages begin
    // "bad.hlsl:".
    ShaderCompileOutput out = CompileHlsl(b.source, b.target, "main", "bad.hlsl");
    EXPECT_FALSE(out.Succeeded());
    // A failed compile must leave no partial module behind.
    EXPECT_TRUE(out.spirv.empty());
    EXPECT_NE(out.messages.find(b.expected), std::string::npos) << out.messages;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadShaders,
    ::testing::Values(
        BadShader{"SyntaxError", "float4 main() : SV_Target { return float4(1, 2, 3 }", "ps_5_0", "bad.hlsl:1"},
        BadShader{"UndeclaredName", "float4 main() : SV_Target { return gMissing; }", "ps_5_0", "gMissing"},
        BadShader{"MissingEntryPoint", "float4 other() : SV_Target { return 1; }", "ps_5_0", "main"},
        BadShader{"MissingInclude", "#include \"nowhere.hlsl\"\nfloat4 main() : SV_Target { return 1; }", "ps_5_0",
                  "nowhere.hlsl"},
        BadShader{"UnknownTarget", "float4 main() : SV_Target { return 1; }", "xs_5_0", "xs_5_0"},
        BadShader{"InlineSamplerState",
                  "Texture2D t; SamplerState s { Filter = MIN_MAG_MIP_LINEAR; };\n"
                  "float4 main(float2 uv : TEXCOORD0) : SV_Target { return t.Sample(s, uv); }",
                  "ps_5_0", "inline sampler states"},
        BadShader{"ClassLinkage",
                  "interface ILight { float3 Shade(); };\nILight gLight;\n"
                  "float4 main() : SV_Target { return float4(gLight.Shade(), 1); }",
                  "ps_5_0", "class linkage"},
        BadShader{"PaddedStructuredBuffer",
                  "struct V { float3 p; float3 n; float3 t; float2 uv; };\nStructuredBuffer<V> gVerts : register(t0);\n"
                  "float4 main(uint id : SV_VertexID) : SV_Position { return float4(gVerts[id].n, 1); }",
                  "vs_5_0", "gVerts[].n (float3) is at byte 12 in HLSL but at byte 16 in std430"},
        BadShader{"Float3ArrayInBuffer",
                  "RWStructuredBuffer<float3> gOut : register(u0);\n"
                  "[numthreads(1,1,1)] void main(uint3 id : SV_DispatchThreadID) { gOut[id.x] = id; }",
                  "cs_5_0", "std430"}),
    [](const auto& info) { return std::string(info.param.name); });

// A read-write image with no declared format is given rgba32f.
TEST(ShaderCompiler, ReadWriteImageDefaultsToRgba32f) {
    const char* source =
        "RWTexture2D<float4> gImg : register(u0);\n"
        "[numthreads(1,1,1)] void main(uint3 id : SV_DispatchThreadID) { gImg[id.xy] = gImg[id.xy] * 2; }";
    ShaderCompileOutput out = CompileHlsl(source, "cs_5_0", "main");
    ASSERT_TRUE(out.Succeeded()) << out.messages;
    ProgramBindingCounters counters;
    TranslatedShader cs = Translate(out, kComputeStage, nullptr, counters);
    ASSERT_EQ(cs.imageBindings.size(), 1u);
    EXPECT_TRUE(cs.imageBindings[0].read);
    EXPECT_EQ(cs.imageBindings[0].format, "rgba32f");
}

// All four translations share one counters value and all fail, so the texture unit count must stay
// at zero.
TEST(GlslTranslator, RejectsAStageMismatchAndGarbage) {
    ShaderCompileOutput vs = CompileFile("fullscreen.hlsl", "vs_5_0", "mainVS");
    ASSERT_TRUE(vs.Succeeded()) << vs.messages;
    ProgramBindingCounters counters;
    TranslateOutput wrong = TranslateToGlsl(vs.spirv, kPixelStage, nullptr, counters);
    EXPECT_FALSE(wrong.ok);
    // A vertex module asked to translate as a pixel stage is refused with a message naming the
    // stage it was asked for.
    EXPECT_NE(wrong.messages.find("not a ps shader"), std::string::npos);

    // A seven-word vector that does not form a valid module.
    std::vector<uint32_t> garbage = {0x07230203u, 0x10000, 0, 100, 0, 0xFFFFFFFFu, 12345};
    EXPECT_FALSE(TranslateToGlsl(garbage, kPixelStage, nullptr, counters).ok);
    EXPECT_FALSE(TranslateToGlsl({1, 2, 3}, kPixelStage, nullptr, counters).ok);
    // Only the first half of a real module's words is kept, so declarations and code are cut off
    // partway.
    std::vector<uint32_t> truncated(vs.spirv.begin(), vs.spirv.begin() + vs.spirv.size() / 2);
    EXPECT_FALSE(TranslateToGlsl(truncated, kVertexStage, nullptr, counters).ok);
    EXPECT_EQ(counters.textureUnits, 0u);  // failures take no bindings
}

}  // namespace

namespace {

// The broken text must come back as an ordinary failed compile with a message. A later compile
// must still work afterwards.
TEST(ShaderCompiler, AFrontEndCrashBecomesACompileError) {
    // Text found by fuzzing that makes the HLSL front end dereference null while declaring an array.
    const std::string path = std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/broken/front_end_crash.hlsl";
    ShaderCompileOutput out = CompileHlsl(ReadFile(path), "cs_5_0", "main", path);
    EXPECT_FALSE(out.Succeeded());
    EXPECT_NE(out.messages.find("the HLSL compiler failed on this text"), std::string::npos) << out.messages;
    // The process goes on compiling.
    EXPECT_TRUE(CompileFile("compute.hlsl", "cs_5_0", "mainCS").Succeeded());
}

}  // namespace

namespace {

// The hull stage's partitioning and winding are read from its own module. They are then passed to
// the domain translation, which must emit them in its input layout.
TEST(GlslTranslator, DomainStageTakesTheHullStagesPartitioningAndWinding) {
    ShaderCompileOutput hs = CompileFile("tessellation.hlsl", "hs_5_0", "mainHS");
    ShaderCompileOutput ds = CompileFile("tessellation.hlsl", "ds_5_0", "mainDS");
    ASSERT_TRUE(hs.Succeeded() && ds.Succeeded()) << hs.messages << ds.messages;
    ProgramBindingCounters counters;
    TranslatedShader hull = Translate(hs, kHullStage, nullptr, counters);
    EXPECT_EQ(hull.tessellation.spacing, TessellationModes::Spacing::FractionalOdd);
    EXPECT_EQ(hull.tessellation.order, TessellationModes::Order::Clockwise);
    // The hull outputs are passed as the previous stage, as for any other stage pair. The fifth
    // argument hands over the tessellation modes.
    TranslateOutput domain = TranslateToGlsl(ds.spirv, kDomainStage, &hull.outputs, counters, &hull.tessellation);
    ASSERT_TRUE(domain.ok) << domain.messages;
    // Direct3D's clockwise is GL's counter-clockwise: the domain origins differ.
    EXPECT_NE(domain.shader.glsl.find("layout(triangles, ccw, fractional_odd_spacing) in;"), std::string::npos)
        << domain.shader.glsl;
}

}  // namespace
