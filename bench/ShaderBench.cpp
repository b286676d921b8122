// Constant-buffer updates by name and program builds (source and binary mode), each next to the
// same work done with bare GL calls in the same run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "device/DisplaySettings.h"
#include "device/Screen.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "platform/GlslTranslator.h"
#include "platform/GraphicsContext.h"

namespace {

// Ten parameters of mixed sizes, as a typical pass sets them every frame.
const char* kParamsShader = R"(
cbuffer Params : register(b0)
{
    float4x4 gWorldViewProj;
    float4x4 gWorld;
    float4   gColor;
    float3   gCameraPos;
    float    gTime;
    float2   gInvScreen;
    float    gExposure;
    float    gRoughness;
    int      gMode;
    float3   gLightDir;
};
float4 mainVS(float3 p : POSITION) : SV_Position { return mul(mul(float4(p, 1), gWorld), gWorldViewProj); }
float4 mainPS(float4 pos : SV_Position) : SV_Target0
{
    return gColor * gTime * gExposure * gRoughness + float4(gCameraPos + gLightDir, gMode) + gInvScreen.xyxy;
}
)";

// Built once and shared by every benchmark here: the headless context, the path of the written
// shader and the program built from it.
struct Fixture {
    std::unique_ptr<GraphicsContext> context;
    std::string sourcePath;
    std::unique_ptr<ShaderProgram> program;
};

// The first call makes a headless context and a 16 x 16 screen (nothing here draws), writes
// kParamsShader to the temp directory and builds it, exiting on any failure.
Fixture& GetFixture() {
    static Fixture* f = [] {
        auto* fixture = new Fixture;
        std::string error;
        fixture->context = CreateHeadlessContext(error);
        if (!fixture->context) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        DisplaySettings settings;
        settings.width = 16;
        settings.height = 16;
        SetCurrentScreen(std::make_unique<Screen>(*fixture->context, settings));
        fixture->sourcePath = (std::filesystem::temp_directory_path() / "quolm_bench_params.hlsl").string();
        // Overwritten on each run, so the source always matches kParamsShader.
        std::ofstream(fixture->sourcePath) << kParamsShader;
        fixture->program = std::make_unique<ShaderProgram>();
        ShaderEntryPoints entries;
        entries.vertex = "mainVS";
        entries.pixel = "mainPS";
        if (!BuildProgramFromSource(fixture->sourcePath, entries, *fixture->program, false, true)) std::exit(1);
        return fixture;
    }();
    return *f;
}

// Fixed inputs: identity matrices and constants, the same in every iteration.
struct Values {
    float worldViewProj[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float color[4] = {1, 0.5f, 0.25f, 1};
    float cameraPos[3] = {1, 2, 3};
    float time = 1.5f;
    float invScreen[2] = {1.0f / 1920, 1.0f / 1080};
    float exposure = 1.2f, roughness = 0.4f;
    int mode = 2;
    float lightDir[3] = {0, -1, 0};
};

void BM_ConstantBufferTenParametersByName(benchmark::State& state) {
    // Slot 0 is the Params block declared at register(b0).
    ConstantBuffer& cb = *GetFixture().program->GetConstantBuffer(0);
    Values v;
    for (auto _ : state) {
        // Each Set finds its parameter by name, so the timing includes ten name lookups between
        // Begin and End.
        cb.Begin();
        cb.Set("gWorldViewProj", v.worldViewProj);
        cb.Set("gWorld", v.world);
        cb.Set("gColor", v.color);
        cb.Set("gCameraPos", v.cameraPos);
        cb.Set("gTime", v.time);
        cb.Set("gInvScreen", v.invScreen);
        cb.Set("gExposure", v.exposure);
        cb.Set("gRoughness", v.roughness);
        cb.Set("gMode", v.mode);
        cb.Set("gLightDir", v.lightDir);
        cb.End();
    }
}
BENCHMARK(BM_ConstantBufferTenParametersByName);

// The same bytes laid out by hand and written with one orphaning upload.
void BM_RawUniformBufferUpload(benchmark::State& state) {
    // Called only so a GL context is current before the raw calls.
    GetFixture();
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    // HLSL constant-buffer packing: a float3 may share a 16-byte register with one scalar, so
    // gTime fills 156 and gLightDir starts at 180 after gMode at 176; twelve registers make 192
    // bytes.
    uint8_t block[192] = {};
    // Storage is sized once; each iteration then respecifies the same size with data, letting the
    // driver orphan the old storage.
    glNamedBufferData(buffer, sizeof block, nullptr, GL_DYNAMIC_DRAW);
    Values v;
    for (auto _ : state) {
        std::memcpy(block + 0, v.worldViewProj, 64);
        std::memcpy(block + 64, v.world, 64);
        std::memcpy(block + 128, v.color, 16);
        std::memcpy(block + 144, v.cameraPos, 12);
        std::memcpy(block + 156, &v.time, 4);
        std::memcpy(block + 160, v.invScreen, 8);
        std::memcpy(block + 168, &v.exposure, 4);
        std::memcpy(block + 172, &v.roughness, 4);
        std::memcpy(block + 176, &v.mode, 4);
        std::memcpy(block + 180, v.lightDir, 12);
        glNamedBufferData(buffer, sizeof block, block, GL_DYNAMIC_DRAW);
    }
    glDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_RawUniformBufferUpload);

ShaderEntryPoints VsPs() {
    ShaderEntryPoints e;
    e.vertex = "mainVS";
    e.pixel = "mainPS";
    return e;
}

// Source mode with force: both stages compiled from HLSL, translated, compiled by GL and linked.
void BM_ProgramBuildFromSource(benchmark::State& state) {
    // Each iteration builds a new program and destroys it at the end of the loop body.
    const std::string& path = GetFixture().sourcePath;
    for (auto _ : state) {
        ShaderProgram program;
        if (!BuildProgramFromSource(path, VsPs(), program, true, true)) state.SkipWithError("build failed");
    }
}
BENCHMARK(BM_ProgramBuildFromSource)->Unit(benchmark::kMillisecond);

// Binary mode: SPIR-V read once into the blob cache, then translated, compiled by GL and linked.
void BM_ProgramBuildFromBinary(benchmark::State& state) {
    const std::string& path = GetFixture().sourcePath;
    // The blobs are written under this base with the entry name and stage suffix appended, the
    // names BuildProgramFromBinary is given through base.
    const std::string base = (std::filesystem::temp_directory_path() / "quolm_bench_params").string();
    std::ifstream in(path);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compiled and written once before the loop, so the timed builds skip the HLSL compile.
    for (auto [stage, entry] : {std::pair{kVertexStage, "mainVS"}, std::pair{kPixelStage, "mainPS"}}) {
        auto blob = CompileShaderSource(stage, std::string(StagePrefix(stage)) + "_5_0", source, entry, path);
        std::ofstream(base + entry + StageSuffix(stage), std::ios::binary)
            .write(reinterpret_cast<const char*>(blob->code.data()), static_cast<std::streamsize>(blob->byteCount));
    }
    for (auto _ : state) {
        ShaderProgram program;
        if (!BuildProgramFromBinary(base, VsPs(), program, true)) state.SkipWithError("build failed");
    }
}
BENCHMARK(BM_ProgramBuildFromBinary)->Unit(benchmark::kMillisecond);

// The GL part alone: the already translated GLSL of both stages compiled and linked.
void BM_RawGlslProgramBuild(benchmark::State& state) {
    const std::string& path = GetFixture().sourcePath;
    std::ifstream in(path);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ProgramBindingCounters counters;
    auto vsBlob = CompileShaderSource(kVertexStage, "vs_5_0", source, "mainVS", path);
    auto psBlob = CompileShaderSource(kPixelStage, "ps_5_0", source, "mainPS", path);
    TranslateOutput vs = TranslateToGlsl(vsBlob->code, kVertexStage, nullptr, counters);
    // The pixel stage is translated with the vertex stage's outputs, so the two GLSL interfaces
    // link.
    TranslateOutput ps = TranslateToGlsl(psBlob->code, kPixelStage, &vs.shader.outputs, counters);
    // Only the link status is checked; a stage that fails to compile shows up as a failed link.
    for (auto _ : state) {
        GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
        const char* texts[2] = {vs.shader.glsl.c_str(), ps.shader.glsl.c_str()};
        GLuint program = glCreateProgram();
        for (int i = 0; i < 2; ++i) {
            glShaderSource(shaders[i], 1, &texts[i], nullptr);
            glCompileShader(shaders[i]);
            glAttachShader(program, shaders[i]);
        }
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) state.SkipWithError("link failed");
        glDeleteShader(shaders[0]);
        glDeleteShader(shaders[1]);
        glDeleteProgram(program);
    }
}
BENCHMARK(BM_RawGlslProgramBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
