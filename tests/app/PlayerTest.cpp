/*
 * Tests drive the player through a small production: WriteProduction saves a project file, Quiet
 * makes options for it, and the player is then given Initialise and Load before AttachProbe wires
 * a ProbeOp into the first graph's output. The probe needs the loaded project, so it must come
 * after Load. From then on, each Frame or RenderAt that evaluates that graph adds one local time
 * and one copy of the context clock to the probe's vectors, and the tests check those values.
 * Other tests check frame dump names, the default projection and the terminal status line without
 * playing anything.
 */
#include <gtest/gtest.h>

#include "TestScratch.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/Player.h"
#include "app/TerminalProgress.h"
#include "device/DeviceFixture.h"
#include "document/ProjectFile.h"
#include "platform/ImageDecoders.h"

namespace {

// Records the local times at which the frame's graph is shown, and the clock the context carries.
class ProbeOp : public Operator {
public:
    // The function behind the probe's only output; it writes through pointers into vectors that
    // ProbeOp owns.
    struct Record : Function {
        std::vector<float>* times;
        std::vector<ProductionClock>* clocks;
        // t is the local time at which the graph is evaluated; the clock is copied by value, so
        // later frames cannot change earlier records.
        void Evaluate(float t, const SourceList&, RenderContext& ctx) override {
            times->push_back(t);
            clocks->push_back(ctx.clock);
        }
    };
    // One entry per evaluation of the output, in call order; times and clocks grow together.
    std::vector<float> times;
    std::vector<ProductionClock> clocks;
    ProbeOp() {
        // The pointers stay valid because the probe is heap-allocated and only its unique_ptr is
        // handed to the graph.
        auto f = std::make_unique<Record>();
        f->times = &times;
        f->clocks = &clocks;
        AddOutput(PropertyType::Image, "Out", std::move(f));
        FinishDeclaration();
    }
};

// DeviceTest supplies screen(), which every player here draws to.
class PlayerTest : public DeviceTest {
protected:

    // A production file with one clip [0, end) showing a graph of `extra` value operators.
    std::string WriteProduction(const std::string& name, float end, int extra = 0) {
        Project project;
        // Initialise gives a default project with a clip on track 0; only that clip's end is
        // changed, so an end of 0.05 gives the clip [0, 0.05).
        project.Initialise();
        project.tracks[0].clips[0]->end = end;
        // Each extra "Time" operator adds one to the operators that Load warms up, which the
        // progress test counts.
        for (int i = 0; i < extra; ++i) project.graphs[0]->AppendNew("Time");
        const std::string path = TestScratch() + name;
        std::string error;
        // EXPECT rather than ASSERT because this helper returns a value; a failed save is reported
        // and the path is still returned.
        EXPECT_TRUE(SaveProjectFile(path, project, error)) << error;
        return path;
    }

    // Shows a probe as the output of the first graph.
    static ProbeOp& AttachProbe(Player& player) {
        // at(0) throws if the project has no graph, so call this only after Load.
        Graph& graph = *player.GetProject().graphs.at(0);
        // Append returns the base reference of the operator just added; it was made as a ProbeOp,
        // so the cast back is exact.
        auto& probe = static_cast<ProbeOp&>(graph.Append(std::make_unique<ProbeOp>()));
        Connection c;
        c.sourceOperator = &probe;
        c.sourceProperty = &probe.outputs[0];
        c.targetOperator = &graph.Output();
        c.targetProperty = &graph.Output().inputs[0];
        c.sourceId = probe.id;
        // The connection carries pointers and the source id; it is added to the output operator,
        // the target side.
        graph.Output().AddConnection(c);
        return probe;
    }

    // Turns off progress drawing and music, so only the frames under test are drawn.
    static PlayerOptions Quiet(const std::string& path) {
        PlayerOptions options;
        options.projectPath = path;
        options.drawProgress = false;
        options.music = false;
        return options;
    }
};

// Numbers are padded to six digits and never cut: 1000000 keeps all seven.
TEST_F(PlayerTest, FrameDumpNamesHaveAtLeastSixDigits) {
    EXPECT_EQ(Player::FrameDumpName(0), "framedump/frame_000000.tiff");
    EXPECT_EQ(Player::FrameDumpName(42), "framedump/frame_000042.tiff");
    EXPECT_EQ(Player::FrameDumpName(999999), "framedump/frame_999999.tiff");
    EXPECT_EQ(Player::FrameDumpName(1000000), "framedump/frame_1000000.tiff");
}

TEST_F(PlayerTest, DefaultProjectionIsTheFixedPerspective) {
    const Matrix4 p = DefaultProjection(2.0f);
    // m[0][0] is m[1][1] divided by the aspect passed in, here 2.
    EXPECT_FLOAT_EQ(p.m[0][0], 2.4142137f / 2.0f);
    EXPECT_FLOAT_EQ(p.m[1][1], 2.4142137f);
    EXPECT_FLOAT_EQ(p.m[2][2], 1.0001f);
    EXPECT_FLOAT_EQ(p.m[2][3], 1.0f);
    EXPECT_FLOAT_EQ(p.m[3][2], -0.10001f);
    EXPECT_FLOAT_EQ(p.m[3][3], 0.0f);
}

TEST_F(PlayerTest, FrameDumpStepsASixtiethPerFrameWritesEveryFrameAndEndsWithTheLastClip) {
    const std::string path = WriteProduction("quolm_player_dump.opr_b", 0.05f);
    // Frame dumps go to a path relative to the working directory, so the test works in a fresh
    // folder and switches back afterwards.
    const auto previous = std::filesystem::current_path();
    const auto folder = std::filesystem::path(TestScratch()) / "quolm_player_dump";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::current_path(folder);

    PlayerOptions options = Quiet(path);
    options.frameDump = true;
    int frames = 0;
    std::vector<float> times;
    {
        // The player lives in this block, so it is destroyed before the directory is restored;
        // times are copied out because the probe belongs to the player's project.
        Player player(screen(), options);
        player.Initialise();
        player.Load();
        ProbeOp& probe = AttachProbe(player);
        while (player.Frame()) ++frames;
        times = probe.times;
    }
    std::filesystem::current_path(previous);

    // [0, 0.05): frames at 0, 1/60 and 2/60; the frame at 3/60 finds no clip.
    EXPECT_EQ(frames, 3);
    ASSERT_EQ(times.size(), 3u);
    // n / 60.0 is computed in double and then rounded to float, which must match the player's
    // times exactly.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(times[n], float(n / 60.0));
    for (int n = 0; n < 3; ++n) {
        const auto file = folder / Player::FrameDumpName(n);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        DecodedImage image;
        std::string error;
        ASSERT_TRUE(DecodeTiffImage(bytes.data(), bytes.size(), image, error)) << error;
        // Each dump is full screen size.
        EXPECT_EQ(image.width, uint32_t(screen().Width()));
        EXPECT_EQ(image.height, uint32_t(screen().Height()));
    }
    // 3/60 = 0.05 lies outside [0, 0.05), so no fourth file is written.
    EXPECT_FALSE(std::filesystem::exists(folder / Player::FrameDumpName(3)));
}

TEST_F(PlayerTest, StartMovesTheFrameCounter) {
    const std::string path = WriteProduction("quolm_player_start.opr_b", 60.0f);
    PlayerOptions options = Quiet(path);
    options.startSeconds = 10.0;
    Player player(screen(), options);
    player.Initialise();
    player.Load();
    ProbeOp& probe = AttachProbe(player);
    // 10 s at 60 frames a second puts the counter at 600 before any frame is played.
    EXPECT_EQ(player.FrameCounter(), 600);
    ASSERT_TRUE(player.Frame());
    ASSERT_TRUE(player.Frame());
    ASSERT_EQ(probe.times.size(), 2u);
    EXPECT_EQ(probe.times[0], 10.0f);
    // The second frame is the next sixtieth: 601/60.
    EXPECT_EQ(probe.times[1], float(601 / 60.0));
}

// A capture started at S shows at its frame N what playing through from 0 shows there: time
// S + N/60 exactly, a step of exactly 1/60 s, frame S x 60 + N. The render tool's player steps
// the same, whatever times it is asked for.
TEST_F(PlayerTest, TheProductionClockAfterAStartIsThePlayedThroughOne) {
    const std::string path = WriteProduction("quolm_player_clock.opr_b", 60.0f);
    std::vector<ProductionClock> started, through;
    // First a run from 40 s for 6 frames, then a run from 0 for 2406 frames, so that through[2400
    // + n] lines up with started[n].
    for (double start : {40.0, 0.0}) {
        PlayerOptions options = Quiet(path);
        options.startSeconds = start;
        options.fixedStep = true;
        Player player(screen(), options);
        player.Initialise();
        player.Load();
        ProbeOp& probe = AttachProbe(player);
        const int frames = start > 0.0 ? 6 : 2406;
        for (int n = 0; n < frames; ++n) ASSERT_TRUE(player.Frame());
        (start > 0.0 ? started : through) = probe.clocks;
    }
    ASSERT_EQ(started.size(), 6u);
    for (int n = 0; n < 6; ++n) {
        const ProductionClock& clock = started[size_t(n)];
        EXPECT_EQ(clock.time, 40.0 + n / 60.0) << n;
        EXPECT_EQ(clock.delta, 1.0f / 60.0f) << n;
        EXPECT_EQ(clock.frame, 2400 + n) << n;
        // Only the float values are compared for time.
        EXPECT_EQ(float(clock.time), float(through[size_t(2400 + n)].time)) << n;
        EXPECT_EQ(clock.frame, through[size_t(2400 + n)].frame) << n;
    }

    PlayerOptions options = Quiet(path);
    options.fixedStep = true;
    Player player(screen(), options);
    player.Initialise();
    player.Load();
    ProbeOp& probe = AttachProbe(player);
    // 3.0 then 0.5: the second clock depends on 0.5 alone, giving frame 0.5 x 60 = 30 and delta
    // 1/60 even though the jump was back 2.5 s.
    for (float t : {3.0f, 0.5f}) ASSERT_TRUE(player.RenderAt(t));
    ASSERT_EQ(probe.clocks.size(), 2u);
    EXPECT_EQ(probe.clocks[1].time, 0.5);
    EXPECT_EQ(probe.clocks[1].delta, 1.0f / 60.0f);
    EXPECT_EQ(probe.clocks[1].frame, 30);
}

TEST_F(PlayerTest, LoadingWarmsEveryOperatorUpWithOneProgressFrameEachEndingAtOne) {
    const std::string path = WriteProduction("quolm_player_progress.opr_b", 60.0f, 5);
    PlayerOptions options = Quiet(path);
    options.drawProgress = true;
    Player player(screen(), options);
    player.Initialise();
    player.Load();
    EXPECT_EQ(player.WarmedUp(), 7);  // two terminals and five operators
    EXPECT_EQ(player.ProgressFramesDrawn(), 7);
    EXPECT_NEAR(player.LastProgress(), 1.0f, 1e-6f);
    // The last progress frame is on screen: the bar is drawn full, so the middle row is lit across.
    const std::vector<uint8_t> pixels = screen().ReadBackBuffer();
    const uint32_t w = uint32_t(screen().Width()), h = uint32_t(screen().Height());
    // Sums of the first three bytes at the centre and at the top-left corner; a full bar makes the
    // centre brighter by more than 100.
    const auto centre = Pixel(pixels, w, w / 2, h / 2);
    const auto corner = Pixel(pixels, w, 0, 0);
    EXPECT_GT(int(centre[0]) + centre[1] + centre[2], int(corner[0]) + corner[1] + corner[2] + 100);
}

TEST_F(PlayerTest, AMissingProductionDrawsNoProgressAndEndsAtOnce) {
    // No file exists at this path.
    PlayerOptions options = Quiet(TestScratch() + "no_such_production.opr_b");
    options.drawProgress = true;
    Player player(screen(), options);
    player.Initialise();
    player.Load();
    EXPECT_EQ(player.ProgressFramesDrawn(), 0);
    EXPECT_FALSE(player.Frame());
}

}  // namespace

// --realtime takes time from the clock from the first frame on, but a capture (fixed step) keeps
// its exact 1/60 s steps whatever it is asked.
TEST_F(PlayerTest, RealtimeFollowsTheClockExceptInCaptures) {
    const std::string path = WriteProduction("quolm_player_realtime.opr_b", 60.0f);
    // The same start and options, once with each stepping mode.
    for (bool fixedStep : {false, true}) {
        PlayerOptions options = Quiet(path);
        options.startSeconds = 10.0;
        options.realtime = true;
        options.fixedStep = fixedStep;
        Player player(screen(), options);
        player.Initialise();
        player.Load();
        ProbeOp& probe = AttachProbe(player);
        ASSERT_TRUE(player.Frame());
        ASSERT_TRUE(player.Frame());
        ASSERT_EQ(probe.times.size(), 2u);
        if (fixedStep) {
            EXPECT_EQ(probe.times[0], 10.0f);
            EXPECT_EQ(probe.times[1], float(601 / 60.0));
        } else {
            EXPECT_GE(probe.times[0], 10.0f);
            EXPECT_GT(probe.times[1], probe.times[0]);
            // The counter after two frames is one past the second frame's number: a time of 10.02
            // s gives round(601.2) + 1 = 602.
            EXPECT_EQ(player.FrameCounter(), std::llround(double(probe.times[1]) * 60.0) + 1);
        }
    }
}

TEST(TerminalProgress, StatusShowsProductionTimeRateAndForCapturesFramesAndTimeLeft) {
    PlayStatus play;
    play.productionSeconds = 12.345;
    play.endSeconds = 80.0;
    play.framesPerSecond = 58.14;
    play.frameMilliseconds = 17.2;
    // Times are shown with two decimals and the rate and frame time with one.
    EXPECT_EQ(TerminalProgress::StatusText(play), "12.35 / 80.00 s  58.1 fps  17.2 ms");
    PlayStatus capture = play;
    capture.capture = true;
    capture.frames = 600;
    capture.totalFrames = 4200;
    capture.framesPerSecond = 30.0;
    // 3600 frames to go at 30 a second.
    EXPECT_EQ(TerminalProgress::StatusText(capture), "video: 600/4200 frames  12.35 / 80.00 s  30.0 fps  17.2 ms  2:00 left");
    // A negative total means the total is unknown: the "/total" part and the time left are both
    // left out.
    capture.totalFrames = -1;
    EXPECT_EQ(TerminalProgress::StatusText(capture), "video: 600 frames  12.35 / 80.00 s  30.0 fps  17.2 ms");
}
