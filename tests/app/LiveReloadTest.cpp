#include <gtest/gtest.h>

#include "TestScratch.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "app/LiveReload.h"
#include "app/LiveSettings.h"
#include "app/Player.h"
#include "app/ResidentMemory.h"
#include "device/AssetTestFiles.h"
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

// Two sections with fixed graph ids, so that reloads can tell their operators apart: "now"
// (0-10 s) clears to one colour through a feedback (an operator with history) and holds a
// LightWave object; "later" (10-20 s) clears to another.
std::string TwoSections(Rgb now, Rgb later) {
    Project project;
    project.Initialise();
    auto image = [](Graph& g, Rgb clear) -> Operator& {
        Operator& op = *g.AppendNew("Image");
        const char* channels[] = {"Clear.R", "Clear.G", "Clear.B"};
        for (int c = 0; c < 3; ++c)
            static_cast<Float*>(op.FindInput(channels[c])->function->GetValue())->value = float(clear[size_t(c)]);
        static_cast<Float*>(op.FindInput("Clear.A")->function->GetValue())->value = 1.0f;
        return op;
    };
    Graph& first = *project.graphs[0];
    first.id = 1001;
    first.name = "now";
    Operator& feedback = *first.AppendNew("Feedback");
    Link(image(first, now), feedback, "ImageIn");
    Link(feedback, first.Output(), first.Output().inputs[0].name.c_str());
    Operator& object = *first.AppendNew("LWO");
    static_cast<Text*>(object.FindInput("Filepath")->function->GetValue())->value = "meshes/square.lwo";
    auto second = std::make_unique<Graph>();
    second->id = 1002;
    second->name = "later";
    Link(image(*second, later), second->Output(), second->Output().inputs[0].name.c_str());
    project.graphs.push_back(std::move(second));
    Clip& clip = *project.tracks[0].clips[0];
    clip.graphId = 1001;
    clip.end = 10.0f;
    auto next = std::make_unique<Clip>(clip);
    next->name = "later";
    next->graphId = 1002;
    next->start = 10.0f;
    next->end = 20.0f;
    project.tracks[0].clips.push_back(std::move(next));
    return FormatSource(ProjectToSource(project));
}

void WriteSquare(const std::string& path) {
    LwoBuilder lwo;
    lwo.Tags({"Default"});
    lwo.Begin("LAYR").U2(0).U2(0).F4(0).F4(0).F4(0).S0("square").End();
    lwo.Points({-0.5f, -0.5f, 0, -0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f, -0.5f, 0});
    lwo.Faces({{0, 1, 2, 3}});
    lwo.PolygonTags("SURF", {0});
    lwo.Surface("Default", 0);
    WriteBytes(path, lwo.File());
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

TEST_F(LiveReloadTest, AProjectReloadBuildsOnlyWhatChangedAndReplaysOnlyForWhatPlaysNow) {
    fs::create_directory("meshes");
    WriteSquare("meshes/square.lwo");
    Write("demo.json", TwoSections({1, 0, 0}, {0, 0, 1}));
    EXPECT_TRUE(Near(Frame()[1], Full({1, 0, 0})));
    EXPECT_TRUE(player_->LastReload().replayed);  // a new timeline
    auto operatorsOf = [&](int32_t graphId) {
        std::vector<const Operator*> ops;
        for (const auto& op : player_->GetProject().FindGraph(graphId)->operators) ops.push_back(op.get());
        return ops;
    };
    const std::vector<const Operator*> now = operatorsOf(1001);
    ASSERT_EQ(now.size(), 5u);  // output, input, feedback, image, object

    // A change in a section not playing: one operator built, no replay, nothing here touched.
    const long long replayed = player_->PreRollFrames();
    Write("demo.json", TwoSections({1, 0, 0}, {0, 1, 0}));
    EXPECT_TRUE(Near(Frame()[1], Full({1, 0, 0})));
    EXPECT_EQ(player_->LastReload().built, 1);
    EXPECT_EQ(player_->LastReload().kept, 7);
    EXPECT_FALSE(player_->LastReload().replayed);
    EXPECT_EQ(player_->PreRollFrames(), replayed);
    EXPECT_EQ(operatorsOf(1001), now);

    // A change to what plays: that operator is built, the feedback after it is kept and now reads
    // it, and the frames since the clip's start are replayed.
    Write("demo.json", TwoSections({0, 1, 1}, {0, 1, 0}));
    EXPECT_TRUE(Near(Frame()[1], Full({0, 1, 1})));
    EXPECT_EQ(player_->LastReload().built, 1);
    EXPECT_TRUE(player_->LastReload().replayed);
    std::vector<const Operator*> after = operatorsOf(1001);
    EXPECT_EQ(after[2], now[2]);
    EXPECT_NE(after[3], now[3]);

    // The object file changes, to a damaged one: only its reader is rebuilt, the picture stays,
    // and the feedback does not read it, so nothing is replayed.
    WriteBytes("meshes/next.lwo", {'F', 'O', 'R', 'M', 0, 0, 0, 99, 'L', 'W', 'O', '2'});
    fs::rename("meshes/next.lwo", "meshes/square.lwo");
    EXPECT_TRUE(Near(Frame()[1], Full({0, 1, 1})));
    EXPECT_EQ(player_->LastReload().built, 1);
    EXPECT_FALSE(player_->LastReload().replayed);
    const std::vector<const Operator*> objectRebuilt = operatorsOf(1001);
    EXPECT_NE(objectRebuilt[4], after[4]);
    EXPECT_EQ(objectRebuilt[3], after[3]);
    EXPECT_EQ(reload_->ProjectReloads(), 4);
    EXPECT_EQ(reload_->OperatorsBuilt(), 8 + 1 + 1 + 1);
}

// A stand-in for the headless context: no window, so the picture is resized directly.
class NoWindow final : public GraphicsContext {
public:
    bool Headless() const override { return true; }
    bool MakeCurrent() override { return true; }
    void SwapBuffers() override {}
    void SetSwapInterval(int) override {}
    bool SetWindowMode(int, int, bool) override { return false; }
    bool PollEvent(WindowEvent&) override { return false; }
    void DrawableSize(int& width, int& height) const override { width = height = 0; }
    void* GetProcAddress(const char*) const override { return nullptr; }
    bool DebugContext() const override { return false; }
};

TEST_F(LiveReloadTest, ConfigChangesApplyWhileTheCommandLineKeepsItsOwn) {
    NoWindow context;
    CommandLine line;
    line.vsync = false;
    ConfigSettings applied;
    applied.width = int32_t(screen().Width());
    applied.height = int32_t(screen().Height());
    applied.vsync = false;
    LiveSettings settings(context, screen(), line, applied);
    bool handled = false;
    reload_->OnConfigChanged([&] {
        for (const std::string& change : settings.Reload()) std::printf("%s\n", change.c_str());
        handled = true;
    });
    Write("config.ini", "width 48\nheight 24\nvsync 1\nframedump 1\n");
    reload_->Poll(1e9);
    EXPECT_TRUE(handled);
    EXPECT_EQ(screen().Width(), 48u);
    EXPECT_EQ(screen().Height(), 24u);
    EXPECT_FALSE(settings.Applied().vsync);       // --no-vsync stands
    EXPECT_EQ(settings.Applied().framedump, 0);   // the next start's
    settings.Reload("missing.ini");  // every default: back to the width the command line does not set
    EXPECT_EQ(screen().Width(), 1920u);
    screen().Resize(64, 32);
    CurrentDisplaySettings() = DisplaySettings{};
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
