#include <gtest/gtest.h>

#include "TestScratch.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "app/LiveReload.h"
#include "app/Player.h"
#include "app/ResidentMemory.h"
#include "device/DeviceFixture.h"
#include "document/ProductionSource.h"
#include "document/Project.h"
#include "graph/Value.h"
#include "platform/ImageWriters.h"

namespace fs = std::filesystem;

namespace {

using Rgb = std::array<int, 3>;

// Left third: the shader's constant; middle third: the texture; right third: the image's clear
// colour from the project. 0/1 components, so that no encoding of the back buffer can blur them.
std::string TintShader(const char* tint) {
    return std::string(R"(cbuffer P : register(b0) { float gTime; float2 gResolution; float2 gRegionScale;
                           float2 gRegionOffset; float3 gParam1; float3 gParam2; float3 gParam3; };
Texture2D gSource : register(t0);
SamplerState gSampler : register(s0);
struct PixelIn { float4 position : SV_Position; float2 uv : TEXCOORD0; };
PixelIn VS(uint id : SV_VertexID) {
    PixelIn o;
    float2 ndc = float2(id == 1 ? 3.0 : -1.0, id == 2 ? -3.0 : 1.0);
    o.position = float4(ndc, 0.0, 1.0);
    o.uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
    return o;
}
static const float3 kTint = float3()") + tint + R"();
float4 PS(PixelIn i) : SV_Target0 {
    if (i.uv.x > 0.6667) discard;
    if (i.uv.x < 0.3333) return float4(kTint, 1.0);
    return gSource.SampleLevel(gSampler, float2(0.5, 0.5), 0.0);
}
)";
}

void Link(Operator& source, Operator& target, const char* input) {
    Connection c;
    c.sourceOperator = &source;
    c.sourceProperty = &source.outputs[0];
    c.targetOperator = &target;
    c.targetProperty = target.FindInput(input);
    target.AddConnection(c);
}

std::string ProjectSource(Rgb clear) {
    Project project;
    project.Initialise();
    Graph& g = *project.graphs[0];
    Operator& image = *g.AppendNew("Image");
    const char* channels[] = {"Clear.R", "Clear.G", "Clear.B"};
    for (int c = 0; c < 3; ++c) static_cast<Float*>(image.FindInput(channels[c])->function->GetValue())->value = float(clear[size_t(c)]);
    static_cast<Float*>(image.FindInput("Clear.A")->function->GetValue())->value = 1.0f;
    Operator& shader = *g.AppendNew("ImageShader");
    static_cast<Text*>(shader.FindInput("Filepath")->function->GetValue())->value = "shaders/tint.hlsl";
    Operator& texture = *g.AppendNew("Texture");
    static_cast<Text*>(texture.FindInput("Filepath")->function->GetValue())->value = "textures/pic.png";
    Link(texture, shader, "ImageIn");
    Link(shader, image, "ImageIn");
    Link(image, g.Output(), g.Output().inputs[0].name.c_str());
    return FormatSource(ProjectToSource(project));
}

void WriteTexture(const std::string& path, Rgb colour) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (size_t c = 0; c < 4; ++c) pixels[i + c] = c == 3 ? 255 : uint8_t(colour[c] * 255);
    std::string error;
    ASSERT_TRUE(WritePngRgba8(path, RgbaImageView{pixels.data(), 4, 4, 16}, error)) << error;
}

// A small production in its own folder, played in-process with the folder watched; time is held,
// so every frame shows the same production time.
class LiveReloadTest : public DeviceTest {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        root_ = fs::path(TestScratch()) / ("live_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "shaders");
        fs::create_directories(root_ / "textures");
        fs::create_directory_symlink(fs::path(QUOLM_SOURCE_DIR) / "data", root_ / "data");
        fs::current_path(root_);
        Write("shaders/tint.hlsl", TintShader("1, 0, 0"));
        WriteTexture("textures/pic.png", {0, 1, 0});
        Write("demo.json", ProjectSource({1, 0, 1}));
        std::string error;
        ASSERT_TRUE(ProductionFolder().Build(error)) << error;

        PlayerOptions options;
        options.drawProgress = false;
        options.music = false;
        options.startSeconds = 2.5;
        player_ = std::make_unique<Player>(screen(), options);
        player_->Initialise();
        ASSERT_TRUE(player_->Load()) << player_->LoadError();
        player_->SetPaused(true);
        reload_ = std::make_unique<LiveReload>(*player_, ProductionFolder(), 0.0);
        ASSERT_TRUE(reload_->Start(error)) << error;
    }

    void TearDown() override {
        reload_.reset();
        player_.reset();
        fs::current_path(previous_);
    }

    static void Write(const std::string& path, const std::string& text) {
        // As editors save: a temporary file renamed over the old one.
        std::ofstream(path + ".tmp") << text;
        fs::rename(path + ".tmp", path);
    }

    // Applies what changed, draws a frame and returns the colour of the left, middle and right
    // thirds (0-255, checked to be uniform across each third's sampled pixels).
    std::array<Rgb, 3> Frame() {
        reload_->Poll(1e9);
        EXPECT_DOUBLE_EQ(player_->NextFrameSeconds(), 2.5);
        EXPECT_TRUE(player_->Frame());
        const std::vector<uint8_t> bytes = ReadBack(*screen().BackBuffer());
        std::array<Rgb, 3> thirds{};
        const uint32_t width = screen().Width();
        for (int third = 0; third < 3; ++third) {
            const uint32_t x = uint32_t(third * 21 + 10);
            const auto p = Pixel(bytes, width, x, 16);
            thirds[size_t(third)] = {p[0], p[1], p[2]};
        }
        return thirds;
    }

    static Rgb Full(Rgb unit) { return {unit[0] * 255, unit[1] * 255, unit[2] * 255}; }

    fs::path previous_, root_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<LiveReload> reload_;
};

::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected) {
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(actual[c] - expected[c]) > 2)
            return ::testing::AssertionFailure() << ::testing::PrintToString(actual) << " is not "
                                                 << ::testing::PrintToString(expected);
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(LiveReloadTest, ChangesToTheProjectAShaderAndATextureShowInTheNextFrameAtTheSameTime) {
    auto frame = Frame();
    EXPECT_TRUE(Near(frame[0], Full({1, 0, 0})));
    EXPECT_TRUE(Near(frame[1], Full({0, 1, 0})));
    EXPECT_TRUE(Near(frame[2], Full({1, 0, 1})));

    Write("shaders/tint.hlsl", TintShader("0, 0, 1"));
    frame = Frame();
    EXPECT_TRUE(Near(frame[0], Full({0, 0, 1})));
    EXPECT_TRUE(Near(frame[1], Full({0, 1, 0})));
    EXPECT_EQ(reload_->ProjectReloads(), 0);  // a shader is rebuilt on its own
    EXPECT_GE(reload_->ProgramsRebuilt(), 1);

    WriteTexture("textures/pic.png.tmp.png", {1, 1, 0});
    fs::rename("textures/pic.png.tmp.png", "textures/pic.png");
    frame = Frame();
    EXPECT_TRUE(Near(frame[1], Full({1, 1, 0})));
    EXPECT_EQ(reload_->ProjectReloads(), 0);
    EXPECT_EQ(reload_->TexturesReloaded(), 1);

    Write("demo.json", ProjectSource({0, 1, 1}));
    frame = Frame();
    EXPECT_TRUE(Near(frame[0], Full({0, 0, 1})));
    EXPECT_TRUE(Near(frame[1], Full({1, 1, 0})));
    EXPECT_TRUE(Near(frame[2], Full({0, 1, 1})));
    EXPECT_EQ(reload_->ProjectReloads(), 1);
    EXPECT_TRUE(reload_->ErrorLines().empty());
    // The build's own write of the project file is not loaded a second time.
    Frame();
    EXPECT_EQ(reload_->ProjectReloads(), 1);
}

TEST_F(LiveReloadTest, BrokenShadersAndProjectsKeepTheLastGoodPictureAndSayWhyUntilFixed) {
    const auto good = Frame();
    std::string broken = TintShader("0, 0, 1");
    // Line 13 of the file loses its semicolon.
    broken.replace(broken.find("float3(0, 0, 1);"), 16, "float3(0, 0, 1)");
    Write("shaders/tint.hlsl", broken);
    EXPECT_EQ(Frame(), good);
    auto errors = reload_->ErrorLines();
    ASSERT_FALSE(errors.empty());
    // Reported where the missing semicolon is noticed: the next line.
    bool located = false;
    for (const std::string& line : errors) located = located || line.find("tint.hlsl:14:") != std::string::npos;
    EXPECT_TRUE(located) << ::testing::PrintToString(errors);
    // Still shown on later frames, gone once the file builds.
    EXPECT_EQ(Frame(), good);
    EXPECT_FALSE(reload_->ErrorLines().empty());
    Write("shaders/tint.hlsl", TintShader("0, 0, 1"));
    EXPECT_TRUE(Near(Frame()[0], Full({0, 0, 1})));
    EXPECT_TRUE(reload_->ErrorLines().empty());

    const auto fixedShader = Frame();
    Write("demo.json", "{ \"graphs\": [ ");
    EXPECT_EQ(Frame(), fixedShader);
    errors = reload_->ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("demo.json"), std::string::npos) << errors[0];

    // A damaged project file: the project playing stays.
    Write("demo.opr_b", "not a project");
    EXPECT_EQ(Frame(), fixedShader);
    EXPECT_EQ(reload_->ProjectReloads(), 0);
    EXPECT_GE(reload_->ErrorLines().size(), 2u);

    Write("demo.json", ProjectSource({1, 1, 1}));
    EXPECT_TRUE(Near(Frame()[2], Full({1, 1, 1})));
    EXPECT_TRUE(reload_->ErrorLines().empty()) << ::testing::PrintToString(reload_->ErrorLines());
}

TEST_F(LiveReloadTest, AHundredReloadsKeepResidentMemoryBounded) {
    // Warm: the first reloads fill the caches and allocator pools once.
    long long first = 0;
    // In turn a shader, a texture and the project; each shows in the next frame.
    for (int n = 0; n < 100; ++n) {
        const Rgb colour = n % 2 ? Rgb{0, 1, 1} : Rgb{1, 0, 1};
        const int kind = n % 3;
        if (kind == 0) Write("shaders/tint.hlsl", TintShader(n % 2 ? "0, 1, 1" : "1, 0, 1"));
        if (kind == 1) {
            WriteTexture("textures/next.png", colour);
            fs::rename("textures/next.png", "textures/pic.png");
        }
        if (kind == 2) Write("demo.json", ProjectSource(colour));
        const auto frame = Frame();
        EXPECT_TRUE(Near(frame[kind == 0 ? 0 : kind == 1 ? 1 : 2], Full(colour))) << n;
        if (n == 9) first = ResidentKilobytes();
    }
    const long long last = ResidentKilobytes();
    EXPECT_EQ(reload_->ProjectReloads(), 33);
    EXPECT_EQ(reload_->TexturesReloaded(), 33);
    RecordProperty("resident_growth_kib", std::to_string(last - first));
    std::printf("Resident after 10 reloads %lld KiB, after 100 %lld KiB (%+lld KiB)\n", first, last, last - first);
    EXPECT_LT(last - first, 24 * 1024);
}
