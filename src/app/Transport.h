#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/BeatGrid.h"
#include "platform/GraphicsContext.h"

class Player;

// What the author can do to playback, from the window's keys or from standard input.
enum class TransportCommand {
    TogglePause,
    Back,        // 1 s
    Forward,
    BarBack,     // one bar with a beat grid, else 10 s
    BarForward,
    Restart,
    StepFrame,   // 1/60 s, while paused
    MarkIn,
    MarkOut,
    ToggleLoop,
    ToggleOverlay,
    Quit,
};

std::optional<TransportCommand> CommandForKey(WindowKey key, bool shift);
// One line from standard input: "space" or "pause", "left", "right", "shift-left", "shift-right",
// "home", ".", "[", "]", "l", "o", "q" or "quit" (surrounding blanks and case do not matter).
std::optional<TransportCommand> ParseTransportCommand(std::string_view line);

// Turns commands into moves of the player's clock, keeps the loop marks and the overlay switch.
class Transport {
public:
    Transport(Player& player, BeatGrid grid);

    // Returns what was done, for the terminal.
    std::string Apply(TransportCommand command);
    // Before each frame: back to the loop's start once the time reaches its end.
    void BeforeFrame();

    bool OverlayShown() const { return overlay_; }
    bool Looping() const { return looping_; }
    bool QuitRequested() const { return quit_; }
    std::optional<double> MarkIn() const { return markIn_; }
    std::optional<double> MarkOut() const { return markOut_; }

    // The overlay's lines: production time, bar and beat, fps and frame time, the state of the
    // transport and the names of the clips active at the next frame; none while the overlay is off.
    std::vector<std::string> OverlayLines(double framesPerSecond, double frameMilliseconds);

private:
    void SeekTo(double seconds);

    Player& player_;
    BeatGrid grid_;
    std::optional<double> markIn_;
    std::optional<double> markOut_;
    bool looping_ = false;
    bool overlay_ = false;
    bool quit_ = false;
};
