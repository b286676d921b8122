/*
 * Turns window keys and typed lines into transport commands and applies them to a Player: pausing,
 * seeking, frame steps, loop marks, the overlay switch and the quit request. Apply reads the next
 * frame's time once, before acting. Marks and relative seeks use that time, and every seek goes
 * through SeekTo. A loop only takes effect if BeforeFrame is called each frame. OverlayLines reads
 * the same player, beat grid and marks to build text for display.
 */
#include "app/Transport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/Player.h"
#include "document/Project.h"

namespace {

// Three decimals and a unit, so 1.5 becomes "1.500 s".
std::string Seconds(double t) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", t);
    return text;
}

}  // namespace

// Shift matters only for the arrow keys, where it turns a one-second step into a bar step. Keys
// not listed give nullopt. No key maps to Quit, so only a typed line can quit.
std::optional<TransportCommand> CommandForKey(WindowKey key, bool shift) {
    switch (key) {
        case WindowKey::Space: return TransportCommand::TogglePause;
        case WindowKey::Left: return shift ? TransportCommand::BarBack : TransportCommand::Back;
        case WindowKey::Right: return shift ? TransportCommand::BarForward : TransportCommand::Forward;
        case WindowKey::Home: return TransportCommand::Restart;
        case WindowKey::Period: return TransportCommand::StepFrame;
        case WindowKey::BracketLeft: return TransportCommand::MarkIn;
        case WindowKey::BracketRight: return TransportCommand::MarkOut;
        case WindowKey::L: return TransportCommand::ToggleLoop;
        case WindowKey::O: return TransportCommand::ToggleOverlay;
    }
    return std::nullopt;
}

std::optional<TransportCommand> ParseTransportCommand(std::string_view line) {
    // Every blank is dropped, including inner ones, and letters are lowercased, so " Shift - LEFT
    // " matches "shift-left".
    std::string word;
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) word += char(std::tolower(static_cast<unsigned char>(c)));
    if (word == "space" || word == "pause") return TransportCommand::TogglePause;
    if (word == "left") return TransportCommand::Back;
    if (word == "right") return TransportCommand::Forward;
    if (word == "shift-left") return TransportCommand::BarBack;
    if (word == "shift-right") return TransportCommand::BarForward;
    if (word == "home") return TransportCommand::Restart;
    if (word == ".") return TransportCommand::StepFrame;
    if (word == "[") return TransportCommand::MarkIn;
    if (word == "]") return TransportCommand::MarkOut;
    if (word == "l") return TransportCommand::ToggleLoop;
    if (word == "o") return TransportCommand::ToggleOverlay;
    if (word == "q" || word == "quit") return TransportCommand::Quit;
    return std::nullopt;
}

Transport::Transport(Player& player, BeatGrid grid) : player_(player), grid_(std::move(grid)) {}

void Transport::SeekTo(double seconds) {
    player_.Seek(seconds);
}

std::string Transport::Apply(TransportCommand command) {
    // MarkIn, MarkOut and the relative seeks all use this single reading. Messages after a seek
    // read the time again, to report where the player actually landed.
    const double now = player_.NextFrameSeconds();
    switch (command) {
        case TransportCommand::TogglePause:
            player_.SetPaused(!player_.Paused());
            return (player_.Paused() ? "Paused at " : "Playing from ") + Seconds(now);
        case TransportCommand::Back:
        case TransportCommand::Forward:
            // A step of one second from now, so at 3.2 s Back asks for 2.2 s. Any limit on the
            // result is left to Player::Seek.
            SeekTo(now + (command == TransportCommand::Back ? -1.0 : 1.0));
            return "At " + Seconds(player_.NextFrameSeconds());
        case TransportCommand::BarBack:
        case TransportCommand::BarForward: {
            const bool back = command == TransportCommand::BarBack;
            // With a known grid, the seek goes to the previous or next bar from now. Without one
            // it jumps a fixed 10 s.
            if (grid_.Known())
                SeekTo(back ? grid_.PreviousBar(now) : grid_.NextBar(now));
            else
                SeekTo(now + (back ? -10.0 : 10.0));
            return "At " + Seconds(player_.NextFrameSeconds());
        }
        case TransportCommand::Restart:
            SeekTo(0.0);
            return "Restarted";
        case TransportCommand::StepFrame:
            // Refused while playing, and nothing changes.
            if (!player_.Paused()) return "A frame step needs a pause first";
            player_.StepFrame();
            return "At " + Seconds(player_.NextFrameSeconds());
        case TransportCommand::MarkIn:
            // A mark is stored without comparing it to the other one. The order is checked only
            // when the loop is switched on, and marks can still be replaced while looping.
            markIn_ = now;
            return "Loop start at " + Seconds(now);
        case TransportCommand::MarkOut:
            markOut_ = now;
            return "Loop end at " + Seconds(now);
        case TransportCommand::ToggleLoop:
            // Switching on needs both marks with start strictly before end; marks at 4.0 and 2.0
            // are refused. Switching off is always allowed.
            if (!looping_ && !(markIn_ && markOut_ && *markIn_ < *markOut_))
                return "A loop needs a start ([) before an end (])";
            looping_ = !looping_;
            // The marks are read only in the on branch, which the check above reaches only with
            // both marks set.
            return looping_ ? "Looping " + Seconds(*markIn_) + " to " + Seconds(*markOut_) : "Loop off";
        case TransportCommand::ToggleOverlay:
            overlay_ = !overlay_;
            return overlay_ ? "Overlay on" : "Overlay off";
        case TransportCommand::Quit:
            quit_ = true;
            return "Quit";
    }
    // Reached only for a value outside the enumerators.
    return {};
}

void Transport::BeforeFrame() {
    // Does nothing unless looping with both marks set.
    if (!looping_ || !markIn_ || !markOut_) return;
    // With marks at 2.0 and 5.0, a next frame at 5.0 or later seeks back to 2.0 before it is
    // drawn.
    if (player_.NextFrameSeconds() >= *markOut_) SeekTo(*markIn_);
}

// Lines in order: time, bar and beat, fps and frame time, the loop state if any mark exists, then
// one line per active clip.
std::vector<std::string> Transport::OverlayLines(double framesPerSecond, double frameMilliseconds) {
    std::vector<std::string> lines;
    if (!overlay_) return lines;
    const double t = player_.NextFrameSeconds();
    char text[128];
    std::snprintf(text, sizeof text, "time %8.3f s%s", t, player_.Paused() ? "  paused" : "");
    lines.emplace_back(text);
    int bar = 0, beat = 0;
    // The grid reports false when it cannot place the time, and the line then shows "bar -".
    if (grid_.BarAndBeat(t, bar, beat))
        std::snprintf(text, sizeof text, "bar %d beat %d", bar, beat);
    else
        std::snprintf(text, sizeof text, "bar -");
    lines.emplace_back(text);
    std::snprintf(text, sizeof text, "%.1f fps %.1f ms", framesPerSecond, frameMilliseconds);
    lines.emplace_back(text);
    // Shown once either mark is set; a missing mark prints as -1.00.
    if (markIn_ || markOut_) {
        std::snprintf(text, sizeof text, "loop %s %.2f - %.2f", looping_ ? "on" : "off", markIn_.value_or(-1.0),
                      markOut_.value_or(-1.0));
        lines.emplace_back(text);
    }
    // Clips are tested at the time narrowed to float. A clip without a name is listed as
    // "(unnamed)".
    const float shown = float(t);
    for (const Track& track : player_.GetProject().tracks)
        for (const auto& clip : track.clips)
            if (clip->IsActive(shown)) lines.push_back("clip " + (clip->name.empty() ? std::string("(unnamed)") : clip->name));
    return lines;
}
