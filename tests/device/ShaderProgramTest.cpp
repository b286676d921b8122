// HLSL programs on the headless device: compiled, linked, fed by name and drawn.
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

#include "DeviceFixture.h"
#include "device/BinaryShaderMode.h"
#include "device/SamplerDesc.h"
#include "device/ShaderBlobCache.h"
#include "device/ShaderLoader.h"
#include "device/VertexLayout.h"

namespace {

// Directory of the checked-in HLSL sources under the source tree; it ends in a slash, so a bare
// file name is appended directly to form a path.
const std::string kHlsl = std::string(QUOLM_SOURCE_DIR) + "/tests/data/shaders/hlsl/";

// Entry points with only a vertex and a pixel stage named; the defaults are the entry names used
// by most shaders in the data directory, and the other stages are left as ShaderEntryPoints
// initialises them.
ShaderEntryPoints VsPs(const char* vs = "mainVS", const char* ps = "mainPS") {
    ShaderEntryPoints e;
    e.vertex = vs;
    e.pixel = ps;
    return e;
}

// Entry points naming only a compute entry, which the build rules tested below treat as a program
// on its own.
ShaderEntryPoints Cs(const char* cs = "mainCS") {
    ShaderEntryPoints e;
    e.compute = cs;
    return e;
}

// Parameters of tests/data/shaders/hlsl/fullscreen.hlsl as the caller holds them.
struct FullScreenParams {
    float intensity = 1;
    float color[3] = {0, 0, 0};
    float split[2] = {0, 0};
    // The 4 x 4 identity, so a test that never sets the matrix uploads one that leaves vectors
    // unchanged.
    float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int mode = 0;
};

// Adds helpers shared by the tests: building fullscreen.hlsl, writing its constant buffer by name,
// and drawing it into a target that can be read back.
class ShaderPrograms : public DeviceTest {
protected:
    // Builds the vertex and pixel entries of fullscreen.hlsl; EXPECT is used because ASSERT cannot
    // return a value from a non-void function, so the program is returned even when the build
    // fails and callers check Linked themselves.
    std::unique_ptr<ShaderProgram> FullScreen() {
        auto program = std::make_unique<ShaderProgram>();
        EXPECT_TRUE(BuildProgramFromSource(kHlsl + "fullscreen.hlsl", VsPs(), *program, false, true))
            << LastCompileError();
        return program;
    }

    // Writes every parameter inside one Begin/End pair, since Set calls outside that pair are
    // ignored (see the zero-fill test); the ASSERT returns early from this void helper when buffer
    // 0 is missing.
    void SetParams(ShaderProgram& program, const FullScreenParams& p) {
        ConstantBuffer* cb = program.GetConstantBuffer(0);
        ASSERT_NE(cb, nullptr);
        cb->Begin();
        cb->Set("gIntensity", p.intensity);
        cb->Set("gColor", p.color);
        cb->Set("gSplit", p.split);
        cb->Set("gTransform", p.transform);
        cb->Set("gMode", p.mode);
        cb->End();
    }

    // Draws the full-screen pass into a fresh 8 x 8 RGBA16F target and returns its texels as floats.
    std::vector<float> DrawToHalfTarget(ShaderProgram& program) {
        auto target = Texture(0x50304, 8, 8);
        TargetSet set = Targets(target.get());
        set.clearFlags = 1;
        draw().BindTargets(set);
        draw().DrawFullScreen(program);
        draw().UnbindTargets();
        // Each texel is four half floats of 2 bytes each: 8 * 8 * 4 = 256 values read from 512
        // bytes.
        std::vector<uint8_t> bytes = ReadBack(*target);
        std::vector<float> texels(8 * 8 * 4);
        for (size_t i = 0; i < texels.size(); ++i) {
            uint16_t h;
            // memcpy rather than a uint16_t pointer cast makes the read independent of the byte
            // vector's alignment and of aliasing rules.
            std::memcpy(&h, &bytes[i * 2], 2);
            texels[i] = HalfToFloat(h);
        }
        return texels;
    }

    // Row-major with four floats per texel; for example, (3, 3) starts at (3 * 8 + 3) * 4 = 108.
    static const float* Texel(const std::vector<float>& texels, int x, int y) { return &texels[(y * 8 + x) * 4]; }
};

TEST_F(ShaderPrograms, FullScreenColourComesFromParametersSetByName) {
    auto program = FullScreen();
    ASSERT_TRUE(program->Linked());
    // One bit per stage, so this program carries exactly the vertex and pixel bits.
    EXPECT_EQ(program->stageMask, (1u << kVertexStage) | (1u << kPixelStage));
    FullScreenParams p;
    p.intensity = 0.5f;
    p.color[0] = 1.0f;
    p.color[1] = 0.5f;
    p.color[2] = 0.25f;
    SetParams(*program, p);
    std::vector<float> texels = DrawToHalfTarget(*program);
    // Only the four corners are checked; the same colour there shows the full-screen pass covered
    // the whole target.
    for (int y : {0, 7})
        for (int x : {0, 7}) {
            const float* t = Texel(texels, x, y);
            // Each channel is the colour scaled by the intensity: 1 * 0.5, 0.5 * 0.5 = 0.25 and
            // 0.25 * 0.5 = 0.125, with alpha 1.
            EXPECT_FLOAT_EQ(t[0], 0.5f);
            EXPECT_FLOAT_EQ(t[1], 0.25f);
            EXPECT_FLOAT_EQ(t[2], 0.125f);
            EXPECT_FLOAT_EQ(t[3], 1.0f);
        }
}

TEST_F(ShaderPrograms, MixedParametersLandAtTheReflectedOffsets) {
    auto program = FullScreen();
    ConstantBuffer* cb = program->GetConstantBuffer(0);
    ASSERT_NE(cb, nullptr);
    // The offsets below add up: the 16-float matrix at 48 takes 64 bytes, so gMode follows at 112,
    // and its 4 bytes round the buffer up to the 16-byte multiple 128.
    EXPECT_EQ(cb->Size(), 128u);
    EXPECT_EQ(cb->Find("gColor")->offset, 16);  // a float3 after a float: 4 in HLSL packing
    EXPECT_EQ(cb->Find("gTransform")->offset, 48);
    EXPECT_EQ(cb->Find("gMode")->offset, 112);
    // The reflected variable list is kept in ascending hash order.
    EXPECT_TRUE(std::is_sorted(cb->Variables().begin(), cb->Variables().end(),
                               [](const auto& a, const auto& b) { return a.hash < b.hash; }));

    // Row-vector matrix M swapping red and green and adding 0.25 blue, uploaded transposed.
    const float m[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0.25f, 1};
    FullScreenParams p;
    p.color[0] = 1.0f;
    p.color[1] = 0.5f;
    p.mode = 1;
    // Transposes m into the parameter: entry (r, c) goes to c * 4 + r, so the 0.25 at m[14] (row
    // 3, column 2) lands at transform[11].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) p.transform[c * 4 + r] = m[r * 4 + c];
    SetParams(*program, p);
    std::vector<float> texels = DrawToHalfTarget(*program);
    const float* t = Texel(texels, 3, 3);
    // The colour (1, 0.5, 0) comes out with red and green swapped and 0.25 added to blue.
    EXPECT_FLOAT_EQ(t[0], 0.5f);
    EXPECT_FLOAT_EQ(t[1], 1.0f);
    EXPECT_FLOAT_EQ(t[2], 0.25f);

    // gSplit (a float2) and gMode: rows above y = 2 get gSplit.x in red.
    p.mode = 4;
    p.split[0] = 0.75f;
    p.split[1] = 2.0f;
    SetParams(*program, p);
    texels = DrawToHalfTarget(*program);
    EXPECT_FLOAT_EQ(Texel(texels, 5, 1)[0], 0.75f);
    EXPECT_FLOAT_EQ(Texel(texels, 5, 1)[1], 0.0f);
    EXPECT_FLOAT_EQ(Texel(texels, 5, 2)[0], 1.0f);  // mode 4 below the split keeps the colour
}

// Pixel centres sit at half-integer positions: for x = 6, uv.x is 6.5 / 8 = 0.8125 and
// SV_Position.x / 4 is 1.625.
TEST_F(ShaderPrograms, SvPositionAndUvFollowDirect3DOrientation) {
    auto program = FullScreen();
    FullScreenParams p;
    p.mode = 3;
    SetParams(*program, p);
    std::vector<float> texels = DrawToHalfTarget(*program);
    for (int y : {0, 3, 7})
        for (int x : {0, 6}) {
            const float* t = Texel(texels, x, y);
            EXPECT_FLOAT_EQ(t[0], (x + 0.5f) / 8) << x << "," << y;  // uv.x
            EXPECT_FLOAT_EQ(t[1], (y + 0.5f) / 8) << x << "," << y;  // uv.y grows downwards
            EXPECT_FLOAT_EQ(t[2], (x + 0.5f) / 4) << x << "," << y;  // SV_Position.x / 4
            EXPECT_FLOAT_EQ(t[3], (y + 0.5f) / 4) << x << "," << y;  // row 0 is the top
        }
}

TEST_F(ShaderPrograms, TextureAndSamplerTablesFeedTheCombinedSampler) {
    auto program = FullScreen();
    // A 2 x 2 RGBA8 image in row-major order: red, green, blue and white.
    const uint8_t texels[4 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    auto source = Texture(0x10204, 2, 2, 0, texels);
    SamplerDesc point = DefaultSamplerDesc(0x00110000);  // point filter, clamp U and V
    // Binds the texture together with its sampler description on register 0 of the pixel stage,
    // which records one texture unit for that stage.
    program->SetShaderResource(kPixelStage, 0, source.get(), point);
    ASSERT_EQ(program->textureUnits.size(), 1u);
    EXPECT_EQ(program->textureUnits[0].stage, kPixelStage);
    FullScreenParams p;
    p.mode = 2;
    SetParams(*program, p);
    std::vector<float> out = DrawToHalfTarget(*program);
    // Point sampling maps the 8 x 8 target onto the 2 x 2 source by halves: texel 1 has uv 0.1875
    // and reads source texel 0, texel 6 has uv 0.8125 and reads source texel 1, so (6, 6) sees
    // white.
    EXPECT_FLOAT_EQ(Texel(out, 1, 1)[0], 1.0f);  // top left texel: red
    EXPECT_FLOAT_EQ(Texel(out, 6, 1)[1], 1.0f);  // top right: green
    EXPECT_FLOAT_EQ(Texel(out, 1, 6)[2], 1.0f);  // bottom left: blue
    EXPECT_FLOAT_EQ(Texel(out, 6, 6)[0], 1.0f);
    EXPECT_FLOAT_EQ(Texel(out, 6, 6)[1], 1.0f);
}

TEST_F(ShaderPrograms, ComputeUpdatesStructuredBufferAndImage) {
    auto program = std::make_unique<ShaderProgram>();
    ASSERT_TRUE(BuildProgramFromSource(kHlsl + "compute.hlsl", Cs(), *program, false, true)) << LastCompileError();
    EXPECT_EQ(program->stageMask, 1u << kComputeStage);

    float input[16 * 4];
    // 16 elements of four floats, holding the values 0 to 63.
    for (int i = 0; i < 16 * 4; ++i) input[i] = float(i);
    auto in = GpuResource::CreateStructuredBuffer(&adapter(), 16, 16, input);
    auto out = GpuResource::CreateStructuredBuffer(&adapter(), 16, 16, nullptr);
    ResourceDesc imageDesc = MakeResourceDesc(
        ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kUnorderedAccess, 0x10204, 4, 4);
    GpuResource image(&adapter(), imageDesc);
    program->SetShaderResource(kComputeStage, 0, in.get());
    program->SetUnorderedAccess(0, out.get());
    program->SetUnorderedAccess(1, &image);

    ConstantBuffer* cb = program->GetConstantBuffer(0);
    ASSERT_NE(cb, nullptr);
    // The constant buffer records that only the compute stage reads it.
    EXPECT_EQ(cb->StageMask(), 1u << kComputeStage);
    cb->Begin();
    cb->Set("gCount", 12u);
    cb->Set("gAdd", 0.5f);
    cb->End();
    draw().Dispatch(*program, 2, 1);

    std::vector<float> result = ReadBackBuffer<float>(*out);
    // Expected values are the input doubled plus gAdd: float index 22 gives 44.5 and index 47
    // gives 94.5.
    EXPECT_FLOAT_EQ(result[0], 0.5f);
    EXPECT_FLOAT_EQ(result[5 * 4 + 2], 22 * 2 + 0.5f);
    EXPECT_FLOAT_EQ(result[11 * 4 + 3], 47 * 2 + 0.5f);
    // gCount 12 limits the writes to elements 0 to 11, so element 12 stays zero.
    EXPECT_FLOAT_EQ(result[12 * 4], 0.0f);  // beyond gCount: untouched

    // The RGBA8 image was declared RWTexture2D<float4> and written only: stored in its own format.
    std::vector<uint8_t> bytes = ReadBack(image);
    // Pixel is given the image width 4; the integer expression 255 * 15 / 16 is 239.
    EXPECT_EQ(Pixel(bytes, 4, 0, 0)[1], 128);
    EXPECT_EQ(Pixel(bytes, 4, 3, 3)[0], 255 * 15 / 16);
    EXPECT_EQ(Pixel(bytes, 4, 3, 3)[3], 255);
}

TEST_F(ShaderPrograms, ProductionStagesLinkIntoPrograms) {
    struct Case {
        const char* file;
        ShaderEntryPoints entries;
        uint32_t stages;
    };
    ShaderEntryPoints tess = VsPs();
    tess.hull = "mainHS";
    tess.domain = "mainDS";
    ShaderEntryPoints sprites = VsPs();
    sprites.geometry = "mainGS";
    const Case cases[] = {
        {"gbuffer.hlsl", VsPs(), 0x11},
        {"tessellation.hlsl", tess, 0x17},
        {"sprites.hlsl", sprites, 0x19},
        {"particles.hlsl", Cs(), 0x20},
    };
    // Each case builds into a fresh ShaderProgram and checks that exactly the expected stages were
    // attached.
    for (const Case& c : cases) {
        ShaderProgram program;
        EXPECT_TRUE(BuildProgramFromSource(kHlsl + c.file, c.entries, program, false, true))
            << c.file << "\n" << LastCompileError();
        EXPECT_EQ(program.stageMask, c.stages) << c.file;
    }
}

TEST_F(ShaderPrograms, StagesSharingARegisterShareOneConstantBuffer) {
    ShaderProgram program;
    ASSERT_TRUE(BuildProgramFromSource(kHlsl + "gbuffer.hlsl", VsPs(), program, false, true)) << LastCompileError();
    ConstantBuffer* frame = program.GetConstantBuffer(0);
    ConstantBuffer* object = program.GetConstantBuffer(1);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(object, nullptr);
    // Register b0 is read by both stages, so one ConstantBuffer carries both stage bits instead of
    // one buffer per stage.
    EXPECT_EQ(frame->StageMask(), (1u << kVertexStage) | (1u << kPixelStage));
    // The program's own binding table mirrors that buffer's GL name and stage mask.
    EXPECT_EQ(program.constantBuffers[0].buffer, frame->GlName());
    EXPECT_EQ(program.constantBuffers[0].stageMask, frame->StageMask());
    // This shader does not use register b2, so no buffer exists for it.
    EXPECT_EQ(program.GetConstantBuffer(2), nullptr);
    // Both stages sample t0-t3 in the pixel stage only; the vertex stage has no textures.
    for (const TextureUnitBinding& b : program.textureUnits) EXPECT_EQ(b.stage, kPixelStage);
}

TEST_F(ShaderPrograms, EntryRulesPixelOnlyComputeAloneAndUnpairedHull) {
    ShaderProgram pixelOnly;
    ShaderEntryPoints ps;
    ps.pixel = "mainPS";
    // A pixel stage alone is accepted.
    EXPECT_TRUE(BuildProgramFromSource(kHlsl + "fullscreen.hlsl", ps, pixelOnly, false, true));
    EXPECT_EQ(pixelOnly.stageMask, 1u << kPixelStage);

    ShaderProgram computeWins;
    ShaderEntryPoints both = Cs();
    both.vertex = "doesNotExist";
    both.pixel = "doesNotExistEither";
    // When a compute entry is given, the vertex and pixel names are ignored, so names that do not
    // exist in the file still build.
    EXPECT_TRUE(BuildProgramFromSource(kHlsl + "compute.hlsl", both, computeWins, false, true));
    EXPECT_EQ(computeWins.stageMask, 1u << kComputeStage);

    ShaderProgram hullWithoutDomain;
    ShaderEntryPoints tess = VsPs();
    tess.hull = "mainHS";
    // A hull entry without a domain entry is dropped instead of failing the build.
    EXPECT_TRUE(BuildProgramFromSource(kHlsl + "tessellation.hlsl", tess, hullWithoutDomain, false, true));
    EXPECT_EQ(hullWithoutDomain.stageMask, (1u << kVertexStage) | (1u << kPixelStage));
}

TEST_F(ShaderPrograms, BuildLogsTheEntryLineAndFailsAtTheFirstBadStage) {
    ShaderProgram program;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(BuildProgramFromSource(kHlsl + "fullscreen.hlsl", VsPs("mainVS", "noSuchEntry"), program, false, true));
    std::string log = ::testing::internal::GetCapturedStderr();
    // rfind starting at position 0 can only match at the start, so this checks that the log begins
    // with the path followed by one stage=entry pair for each named stage.
    EXPECT_EQ(log.rfind(kHlsl + "fullscreen.hlsl vs=mainVS ps=noSuchEntry\n", 0), 0u) << log;
    EXPECT_NE(LastCompileError().find("noSuchEntry"), std::string::npos);
    // The vertex stage compiled and was attached before the pixel stage failed, and no link
    // followed.
    EXPECT_TRUE(program.HasStage(kVertexStage));  // attached before the failure, never linked
    EXPECT_FALSE(program.Linked());

    ShaderProgram compute;
    ::testing::internal::CaptureStderr();
    BuildProgramFromSource(kHlsl + "compute.hlsl", Cs(), compute, false, true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr().rfind(kHlsl + "compute.hlsl cs=mainCS\n", 0), 0u);
}

TEST_F(ShaderPrograms, BlobCacheSharesStagesUnlessForced) {
    const std::string path = kHlsl + "fullscreen.hlsl";
    std::string source;
    {
        std::ifstream in(path);
        source.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string key = path + "mainPS-cache-test";
    // The key, not the source text, identifies a cache entry; the suffix keeps it apart from
    // entries that other tests create for the same file.
    const ShaderBlob* first = GetShaderStageFromSource(kPixelStage, key, source, "mainPS", false, path);
    ASSERT_NE(first, nullptr);
    const size_t size = ShaderBlobCacheSize();
    // Without forcing, a hit returns the cached blob and the invalid source is never compiled, so
    // the cache size does not change.
    EXPECT_EQ(GetShaderStageFromSource(kPixelStage, key, "not even HLSL", "mainPS", false, path), first);
    EXPECT_EQ(ShaderBlobCacheSize(), size);
    // Forced: the cached blob goes, and a failed compile leaves nothing under the key.
    EXPECT_EQ(GetShaderStageFromSource(kPixelStage, key, "not even HLSL", "mainPS", true, path), nullptr);
    EXPECT_EQ(ShaderBlobCacheSize(), size - 1);
    const ShaderBlob* again = GetShaderStageFromSource(kPixelStage, key, source, "mainPS", true, path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->stage, kPixelStage);
    // code holds 32-bit words, so the byte count is four times its length.
    EXPECT_EQ(again->byteCount, again->code.size() * 4);
}

TEST_F(ShaderPrograms, LoadByPathKeepsTheLastGoodProgram) {
    const std::filesystem::path dir = std::filesystem::path(QUOLM_BINARY_DIR) / "load_by_path";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "effect.hlsl").string();
    std::filesystem::copy_file(kHlsl + "fullscreen.hlsl", path, std::filesystem::copy_options::overwrite_existing);

    std::unique_ptr<ShaderProgram> program;
    // An empty path is rejected.
    EXPECT_FALSE(LoadProgramByPath("", VsPs(), program));
    ASSERT_TRUE(LoadProgramByPath(path, VsPs(), program)) << LastCompileError();
    ShaderProgram* good = program.get();

    // Overwrites the copy with a pixel shader that reads an undeclared identifier and has no
    // mainVS, so the load must fail.
    std::ofstream(path) << "float4 mainPS() : SV_Target { return brokenName; }\n";
    EXPECT_FALSE(LoadProgramByPath(path, VsPs(), program));
    // On failure the unique_ptr still owns the previous program object.
    EXPECT_EQ(program.get(), good);
    EXPECT_NE(LastCompileError().find("brokenName"), std::string::npos);

    std::filesystem::remove(path);
    // A missing file is named as one, on standard error, and nothing is compiled.
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadProgramByPath(path, VsPs(), program));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Shader " + path + ": missing file\n");
    EXPECT_EQ(program.get(), good);

    // Every load recompiles: a fixed file is picked up although the old blobs are cached.
    std::filesystem::copy_file(kHlsl + "fullscreen.hlsl", path, std::filesystem::copy_options::overwrite_existing);
    EXPECT_TRUE(LoadProgramByPath(path, VsPs(), program));
    // A successful load replaces the program with a new object, even though the file again matches
    // the one loaded first.
    EXPECT_NE(program.get(), good);
}

// Runs the body with the working directory set to a fresh folder, restoring it afterwards.
class ScopedWorkingDirectory {
public:
    // Removes the folder first so files left by an earlier run cannot satisfy lookups; the
    // previous directory is captured before the change and restored by the destructor.
    explicit ScopedWorkingDirectory(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

void WriteBlob(const std::string& path, const std::vector<uint32_t>& words) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Writes the words raw in host byte order, four bytes each, after creating the parent folders.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

TEST_F(ShaderPrograms, BinaryModeReadsPrecompiledStagesByName) {
    const std::string fullscreen = kHlsl + "fullscreen.hlsl";
    std::ifstream in(fullscreen);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto vs = CompileShaderSource(kVertexStage, "vs_5_0", source, "mainVS", fullscreen);
    auto ps = CompileShaderSource(kPixelStage, "ps_5_0", source, "mainPS", fullscreen);
    ASSERT_TRUE(vs && ps);

    // Blob names join the shader name, the entry name and a stage extension; the copies under
    // effects are what the data/shaders path below resolves to.
    ScopedWorkingDirectory cwd(std::filesystem::path(QUOLM_BINARY_DIR) / "binary_mode");
    // A built-in pass by bare name, and an operator's shader under data/shaders.
    WriteBlob("data/binShaders/bin_passmainVS.vs", vs->code);
    WriteBlob("data/binShaders/bin_passmainPS.ps", ps->code);
    WriteBlob("data/binShaders/effects/glowmainVS.vs", vs->code);
    WriteBlob("data/binShaders/effects/glowmainPS.ps", ps->code);

    // Binary mode is process-wide state, so the test switches it off again at the end for the
    // tests that follow.
    SetBinaryShaderMode(true);
    ShaderProgram pass;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(BuildBuiltInProgram("bin_pass", VsPs(), pass)) << LastCompileError();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no log line in binary mode
    EXPECT_TRUE(pass.Linked());

    std::unique_ptr<ShaderProgram> forward, backward;
    EXPECT_TRUE(LoadProgramByPath("data/shaders/effects/glow.hlsl", VsPs(), forward));
    // Backslashes, including a doubled one, resolve to the same blobs as forward slashes.
    EXPECT_TRUE(LoadProgramByPath("data\\shaders\\\\effects\\glow.hlsl", VsPs(), backward));
    std::unique_ptr<ShaderProgram> missing;
    // No blob exists for none, so the load fails and leaves the pointer null.
    EXPECT_FALSE(LoadProgramByPath("data/shaders/effects/none.hlsl", VsPs(), missing));
    EXPECT_EQ(missing, nullptr);
    SetBinaryShaderMode(false);
}

TEST(ShaderPaths, BinaryNamesOfOperatorPaths) {
    // Separators become single backslashes, the shaders folder becomes binShaders, and the file
    // name loses everything from its first dot, so blur.v2.hlsl becomes blur.
    EXPECT_EQ(BinaryShaderName("data\\shaders\\transparency.hlsl"), "data\\binShaders\\transparency");
    EXPECT_EQ(BinaryShaderName("data/shaders/transparency.hlsl"), "data\\binShaders\\transparency");
    EXPECT_EQ(BinaryShaderName("data//shaders//fx/blur.v2.hlsl"), "data\\binShaders\\fx\\blur");
    EXPECT_EQ(BinaryShaderName("data\\shaders\\\\a.hlsl"), "data\\binShaders\\a");
}

TEST_F(ShaderPrograms, TooManyConstantBufferRegistersRejectTheProgram) {
    const std::filesystem::path path = std::filesystem::path(QUOLM_BINARY_DIR) / "cb9.hlsl";
    std::ofstream(path) << "cbuffer Far : register(b9) { float4 gFar; };\n"
                           "float4 mainPS() : SV_Target { return gFar; }\n";
    ShaderProgram program;
    ShaderEntryPoints ps;
    ps.pixel = "mainPS";
    // The build fails on the register number, names it in the error, and never links the program.
    EXPECT_FALSE(BuildProgramFromSource(path.string(), ps, program, true, true));
    EXPECT_NE(LastCompileError().find("b9"), std::string::npos);
    EXPECT_FALSE(program.Linked());
}

TEST_F(ShaderPrograms, ConstantBufferSetIgnoresUnknownNamesAndZeroFillsShortValues) {
    auto program = FullScreen();
    ConstantBuffer* cb = program->GetConstantBuffer(0);
    FullScreenParams p;
    p.color[0] = p.color[1] = p.color[2] = 1.0f;
    // SetParams first writes white, so the zero fill below can be seen.
    SetParams(*program, p);
    cb->Begin();
    cb->Set("gIntensity", 1.0f);
    const float justRed = 0.5f;
    cb->Set("gColor", justRed);  // shorter than the float3: green and blue become 0
    cb->Set("gMode", 0);
    // An undeclared name changes nothing in the buffer.
    cb->Set("gNotDeclared", 123.0f);
    cb->End();
    cb->Set("gIntensity", 0.0f);  // outside an update: ignored
    std::vector<float> texels = DrawToHalfTarget(*program);
    // Red is 0.5 times the intensity 1, because the later 0 was set outside Begin/End.
    EXPECT_FLOAT_EQ(Texel(texels, 2, 2)[0], 0.5f);
    EXPECT_FLOAT_EQ(Texel(texels, 2, 2)[1], 0.0f);
    EXPECT_FLOAT_EQ(Texel(texels, 2, 2)[2], 0.0f);
}

TEST_F(ShaderPrograms, UndeclaredParameterIsReportedOncePerProgramAndName) {
    auto program = FullScreen();
    auto sameShader = FullScreen();
    auto countLines = [](const std::string& log, const std::string& text) {
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    };
    ::testing::internal::CaptureStderr();
    // gIntensityTypo is set three times across two programs built from the same file and entries,
    // yet is reported once: reports are keyed by the shader's name string, not by the program
    // object.
    for (ShaderProgram* p : {program.get(), program.get(), sameShader.get()}) {
        ConstantBuffer* cb = p->GetConstantBuffer(0);
        cb->Begin();
        cb->Set("gIntensity", 1.0f);
        cb->Set("gIntensityTypo", 1.0f);
        cb->End();
    }
    program->GetConstantBuffer(0)->Begin();
    program->GetConstantBuffer(0)->Set("gOtherTypo", 1.0f);
    program->GetConstantBuffer(0)->End();
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string name = kHlsl + "fullscreen.hlsl (mainVS, mainPS)";
    // Two lines in all, one for each distinct undeclared name.
    EXPECT_EQ(countLines(log, "\n"), 2u) << log;
    EXPECT_EQ(countLines(log, "Shader parameter \"gIntensityTypo\" is not declared by " + name + "\n"), 1u) << log;
    EXPECT_EQ(countLines(log, "Shader parameter \"gOtherTypo\" is not declared by " + name + "\n"), 1u) << log;
}

}  // namespace

namespace {

TEST_F(ShaderPrograms, ComparisonSamplerComparesTheReferenceWithDepth) {
    ShaderProgram program;
    ASSERT_TRUE(BuildProgramFromSource(kHlsl + "shadow.hlsl", VsPs(), program, false, true)) << LastCompileError();
    ASSERT_EQ(program.textureUnits.size(), 1u);

    ResourceDesc depthDesc = MakeResourceDesc(
        ResourceDesc::kTexture | ResourceDesc::kShaderResource | ResourceDesc::kDepthStencil, 0x50405, 8, 8);
    GpuResource depth(&adapter(), depthDesc);
    const float half[4] = {0.5f, 0, 0, 0};
    // The 8 x 8 depth texture is cleared to 0.5 before sampling.
    draw().ClearTarget(depth, half);

    SamplerDesc compare = DefaultSamplerDesc(SamplerFilter::Comparison | SamplerAddress::Pack(1, 1, 1));
    compare.comparison = 2;  // less: passes where the reference is nearer than the stored depth
    program.SetShaderResource(kPixelStage, 0, &depth, compare);
    // With stored depth 0.5 and the less comparison, reference 0.3 passes and gives 1, while 0.7
    // fails and gives 0.
    for (const auto& [reference, expected] : {std::pair{0.3f, 1.0f}, std::pair{0.7f, 0.0f}}) {
        ConstantBuffer* cb = program.GetConstantBuffer(0);
        cb->Begin();
        cb->Set("gReference", reference);
        cb->End();
        std::vector<float> texels = DrawToHalfTarget(program);
        EXPECT_FLOAT_EQ(Texel(texels, 4, 4)[0], expected) << reference;
    }
}

}  // namespace

namespace {

TEST_F(ShaderPrograms, AppendBufferCounterCountsEachDispatchFromZero) {
    const std::filesystem::path path = std::filesystem::path(QUOLM_BINARY_DIR) / "append.hlsl";
    std::ofstream(path) << "AppendStructuredBuffer<uint> gOut : register(u0);\n"
                           "[numthreads(8, 1, 1)] void mainCS(uint3 id : SV_DispatchThreadID)\n"
                           "{ if (id.x % 2 == 0) gOut.Append(id.x + 1); }\n";
    ShaderProgram program;
    ASSERT_TRUE(BuildProgramFromSource(path.string(), Cs(), program, true, true)) << LastCompileError();
    ASSERT_EQ(program.unorderedAccessBindings.size(), 1u);
    // An append buffer needs a counter, and its binding records a counter slot for it.
    EXPECT_GE(program.unorderedAccessBindings[0].counterBinding, 0);

    auto buffer = GpuResource::CreateStructuredBuffer(&adapter(), 16, 4, nullptr, ResourceDesc::kUavCounter);
    program.SetUnorderedAccess(0, buffer.get());
    draw().Dispatch(program, 1, 1);
    draw().Dispatch(program, 1, 1);  // the counter starts again at 0: the same four slots

    std::vector<uint32_t> values = ReadBackBuffer<uint32_t>(*buffer);
    // One group of 8 threads appends only for the even ids 0, 2, 4 and 6, writing 1, 3, 5 and 7;
    // append order is not fixed, so the first four slots are compared as a multiset.
    std::multiset<uint32_t> appended(values.begin(), values.begin() + 4);
    EXPECT_EQ(appended, (std::multiset<uint32_t>{1, 3, 5, 7}));
    // Slots 4 to 15 stay zero, which shows that the second dispatch reused slots 0 to 3.
    for (int i = 4; i < 16; ++i) EXPECT_EQ(values[i], 0u) << i;
}

}  // namespace

namespace {

TEST_F(ShaderPrograms, TypedBufferIsReadThroughItsTextureUnit) {
    const std::filesystem::path path = std::filesystem::path(QUOLM_BINARY_DIR) / "typed_buffer.hlsl";
    std::ofstream(path) << "Buffer<float4> gTable : register(t1);\n"
                           "float4 mainVS(uint id : SV_VertexID) : SV_Position\n"
                           "{ return float4(float2((id << 1) & 2, id & 2) * float2(2, -2) + float2(-1, 1), 0, 1); }\n"
                           "float4 mainPS(float4 pos : SV_Position) : SV_Target0 { return gTable[uint(pos.x) % 2]; }\n";
    ShaderProgram program;
    ASSERT_TRUE(BuildProgramFromSource(path.string(), VsPs(), program, true, true)) << LastCompileError();
    // Two float4 entries: (1, 0, 0, 1) and (0, 0.5, 1, 1).
    const float table[8] = {1, 0, 0, 1, 0, 0.5f, 1, 1};
    GpuResource buffer(&adapter(), MakeResourceDesc(ResourceDesc::kShaderResource, 0x50404, 2), table);
    program.SetShaderResource(kPixelStage, 1, &buffer);
    std::vector<float> texels = DrawToHalfTarget(program);
    // The pixel shader indexes by x modulo 2, so x = 2 reads entry 0 and x = 3 reads entry 1.
    EXPECT_FLOAT_EQ(Texel(texels, 2, 3)[0], 1.0f);
    EXPECT_FLOAT_EQ(Texel(texels, 3, 3)[1], 0.5f);
    EXPECT_FLOAT_EQ(Texel(texels, 3, 3)[2], 1.0f);
}

}  // namespace
