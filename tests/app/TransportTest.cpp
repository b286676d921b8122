#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <memory>

#include "TestScratch.h"
#include "app/BeatGrid.h"
#include "app/Player.h"
#include "app/Transport.h"
#include "device/DeviceFixture.h"
#include "document/ProjectFile.h"
#include "platform/MusicChannel.h"
#include "platform/SdlEvents.h"

namespace {

// An output that only remembers whether it is running: the music's position then is exactly
// where a seek or a pause left it.
struct HeldDevice : AudioDevice {
    bool* running;
    explicit HeldDevice(bool* r) : running(r) {}
    void Start() override { *running = true; }
    void Stop() override { *running = false; }
};

class TransportTest : public DeviceTest {
protected:
    // A production of one clip [0, end) named "only".
    static std::string WriteProduction(const std::string& name, float end) {
        Project project;
        project.Initialise();
        project.tracks[0].clips[0]->end = end;
        project.tracks[0].clips[0]->name = "only";
        const std::string path = TestScratch() + name;
        std::string error;
        EXPECT_TRUE(SaveProjectFile(path, project, error)) << error;
        return path;
    }

    std::unique_ptr<Player> LoadedPlayer(const std::string& path) {
        PlayerOptions options;
        options.projectPath = path;
        options.drawProgress = false;
        options.music = false;
        auto player = std::make_unique<Player>(screen(), options);
        player->Initialise();
        EXPECT_TRUE(player->Load()) << player->LoadError();
        return player;
    }

    static BeatGrid Grid(const std::string& json) {
        const std::string path = TestScratch() + "quolm_transport_beats.json";
        std::ofstream(path) << json;
        BeatGrid grid;
        std::string error;
        EXPECT_TRUE(grid.Load(path, error)) << error;
        return grid;
    }

    // Puts a key press on SDL's queue and hands what the player's event source makes of it to the
    // transport.
    static void Press(Transport& transport, SDL_Keycode key, Uint16 mod = KMOD_NONE) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = key;
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        WindowEvent out;
        ASSERT_TRUE(PollSdlEvent(out, nullptr));
        ASSERT_EQ(out.type, WindowEvent::Type::Key);
        const auto command = CommandForKey(out.key, out.shift);
        ASSERT_TRUE(command.has_value());
        transport.Apply(*command);
        // The frame loop polls until the queue is empty, as here (SDL ends each poll with a marker).
        WindowEvent more;
        EXPECT_FALSE(PollSdlEvent(more, nullptr));
    }
};

TEST_F(TransportTest, KeysFromSdlsQueueMoveTheClockAndTheMusicAsTheTableSays) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    auto player = LoadedPlayer(WriteProduction("quolm_transport_keys.opr_b", 60.0f));
    // 60 s of music at 600 frames a second (ten a video frame) on a clock that stands still.
    DecodedAudio audio;
    audio.format = {600, 1};
    audio.samples.assign(36000, 0.5f);
    bool running = false;
    auto music = std::make_unique<MusicChannel>(std::move(audio), [] { return 0.0; });
    std::string error;
    ASSERT_TRUE(music->Open([&](const AudioFormat&, AudioSink&, std::string&) {
        return std::unique_ptr<AudioDevice>(std::make_unique<HeldDevice>(&running));
    }, error)) << error;
    MusicChannel& channel = *music;
    player->UseMusic(std::move(music));
    ASSERT_TRUE(running);

    // Bars of uneven length, so that a bar is not mistaken for a fixed step.
    Transport transport(*player, Grid(R"({"bars": [0, 3, 7, 12, 18], "beats": [0, 1, 2, 3, 5, 7]})"));
    struct Step {
        SDL_Keycode key;
        Uint16 mod;
        double seconds;
    };
    const Step steps[] = {
        {SDLK_RIGHT, KMOD_NONE, 1.0},  {SDLK_RIGHT, KMOD_NONE, 2.0},   {SDLK_LEFT, KMOD_NONE, 1.0},
        {SDLK_RIGHT, KMOD_LSHIFT, 3.0}, {SDLK_RIGHT, KMOD_RSHIFT, 7.0}, {SDLK_LEFT, KMOD_LSHIFT, 3.0},
        {SDLK_HOME, KMOD_NONE, 0.0},   {SDLK_LEFT, KMOD_NONE, 0.0},    {SDLK_RIGHT, KMOD_LSHIFT, 3.0},
    };
    for (const Step& step : steps) {
        Press(transport, step.key, step.mod);
        EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), step.seconds) << SDL_GetKeyName(step.key);
        EXPECT_DOUBLE_EQ(channel.PositionSeconds(), step.seconds) << SDL_GetKeyName(step.key);
    }
    // '.' does nothing while playing; paused, it steps a frame and the music stays silent.
    Press(transport, SDLK_PERIOD);
    EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), 3.0);
    Press(transport, SDLK_SPACE);
    EXPECT_TRUE(player->Paused());
    EXPECT_FALSE(running);
    Press(transport, SDLK_PERIOD);
    Press(transport, SDLK_PERIOD);
    EXPECT_DOUBLE_EQ(channel.PositionSeconds(), 3.0 + 2.0 / 60.0);
    EXPECT_FALSE(running);
    Press(transport, SDLK_SPACE);
    EXPECT_FALSE(player->Paused());
    EXPECT_TRUE(running);
    // Seeks stop short of the end, so the production goes on playing.
    // Past the grid's last bar (18) bars go on at its length (6 s): 24, 30, ... 60.
    Press(transport, SDLK_RIGHT, KMOD_SHIFT);
    Press(transport, SDLK_RIGHT, KMOD_SHIFT);
    Press(transport, SDLK_RIGHT, KMOD_SHIFT);
    Press(transport, SDLK_RIGHT, KMOD_SHIFT);
    EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), 24.0);
    for (int n = 0; n < 6; ++n) Press(transport, SDLK_RIGHT, KMOD_SHIFT);
    EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), 60.0 - 1.0 / 60.0);
    EXPECT_TRUE(channel.IsActive());

    // Without a beat grid Shift moves 10 s.
    Transport gridless(*player, BeatGrid{});
    Press(gridless, SDLK_HOME);
    Press(gridless, SDLK_RIGHT, KMOD_SHIFT);
    EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), 10.0);
    Press(gridless, SDLK_LEFT, KMOD_SHIFT);
    EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), 0.0);

    // Escape still ends the run; keys the player does not use are not reported.
    for (SDL_Keycode key : {SDLK_x, SDLK_ESCAPE}) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        SDL_PushEvent(&event);
    }
    WindowEvent out;
    ASSERT_TRUE(PollSdlEvent(out, nullptr));
    EXPECT_EQ(out.type, WindowEvent::Type::Escape);
    EXPECT_FALSE(PollSdlEvent(out, nullptr));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(TransportTest, LoopMarksRepeatTheSectionBetweenThem) {
    auto player = LoadedPlayer(WriteProduction("quolm_transport_loop.opr_b", 60.0f));
    Transport transport(*player, BeatGrid{});
    auto play = [&](int frames) {
        std::vector<double> shown;
        for (int n = 0; n < frames; ++n) {
            transport.BeforeFrame();
            shown.push_back(player->NextFrameSeconds());
            EXPECT_TRUE(player->Frame());
        }
        return shown;
    };
    EXPECT_FALSE(transport.Apply(TransportCommand::ToggleLoop).empty());
    EXPECT_FALSE(transport.Looping()) << "no marks, no loop";
    play(30);
    transport.Apply(TransportCommand::MarkOut);  // an end before the start
    play(30);
    transport.Apply(TransportCommand::MarkIn);
    transport.Apply(TransportCommand::ToggleLoop);
    EXPECT_FALSE(transport.Looping()) << "the end is before the start";

    player->Seek(0.5);
    transport.Apply(TransportCommand::MarkIn);
    play(30);
    transport.Apply(TransportCommand::MarkOut);
    transport.Apply(TransportCommand::ToggleLoop);
    ASSERT_TRUE(transport.Looping());
    const std::vector<double> shown = play(75);
    for (size_t n = 0; n < shown.size(); ++n) EXPECT_DOUBLE_EQ(shown[n], 0.5 + double(n % 30) / 60.0) << n;
    transport.Apply(TransportCommand::ToggleLoop);
    const std::vector<double> after = play(40);
    EXPECT_DOUBLE_EQ(after.back(), 0.5 + 54.0 / 60.0) << "playing on through the end mark";

    // On the frame clock too, seeks and frame steps stop at the last frame.
    transport.Apply(TransportCommand::TogglePause);
    player->Seek(100.0);
    transport.Apply(TransportCommand::StepFrame);
    EXPECT_DOUBLE_EQ(player->NextFrameSeconds(), 60.0 - 1.0 / 60.0);
    EXPECT_TRUE(player->Frame());
}

TEST_F(TransportTest, TheOverlayIsInTheFrameOnlyWhileOn) {
    auto player = LoadedPlayer(WriteProduction("quolm_transport_overlay.opr_b", 60.0f));
    Transport transport(*player, BeatGrid{});
    const uint32_t width = uint32_t(screen().Width());
    auto frame = [&] {
        player->SetOverlay(transport.OverlayLines(60.0, 16.7));
        player->SetPaused(true);  // the same time in every frame
        EXPECT_TRUE(player->Frame());
        return ReadBack(*screen().BackBuffer());
    };
    const std::vector<uint8_t> off = frame();
    transport.Apply(TransportCommand::ToggleOverlay);
    const std::vector<std::string> lines = transport.OverlayLines(60.0, 16.7);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front().rfind("time    0.000 s", 0), 0u) << lines.front();
    EXPECT_EQ(lines.back(), "clip only");
    const std::vector<uint8_t> on = frame();
    int lit = 0;
    for (uint32_t y = 0; y < uint32_t(screen().Height()); ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto a = Pixel(off, width, x, y), b = Pixel(on, width, x, y);
            const bool inPanel = x >= 8 && y >= 8;
            if (!inPanel) {
                EXPECT_EQ(a, b) << x << "," << y;
            }
            if (b[0] == 240 && b[1] == 240 && b[2] == 240) {
                ++lit;
                EXPECT_TRUE(inPanel) << x << "," << y;
            }
        }
    EXPECT_GT(lit, 40);
    // The first line starts with 't': its top row (0x08) is lit at the glyph's second column only,
    // its cross bar (0x1C) on the third row from the first column. A panel drawn upside down would light other rows.
    const uint32_t x0 = 12, y0 = 12;
    for (uint32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(Pixel(on, width, x0 + x, y0)[0] == 240, x == 1) << x;
        EXPECT_EQ(Pixel(on, width, x0 + x, y0 + 2)[0] == 240, x <= 2) << x;
    }
    transport.Apply(TransportCommand::ToggleOverlay);
    EXPECT_EQ(frame(), off);
}

}  // namespace
