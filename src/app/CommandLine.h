#pragma once
#include <optional>
#include <string>

struct ConfigSettings;

// Options beyond the plain player; with none given the player behaves exactly as without them.
// Settings given here override config.ini, which overrides the defaults.
struct CommandLine {
    bool headless = false;
    bool printSettings = false;
    long long frameLimit = -1;  // end after this many frames; -1 = no limit
    std::optional<int> width;
    std::optional<int> height;
    std::optional<bool> fullscreen;
    std::optional<bool> vsync;
    bool framedump = false;
    double startSeconds = 0.0;  // playback begins here
    // Playback ends when the production reaches this time (--end, or --start plus --duration).
    std::optional<double> endSeconds;
    // Without music, time follows the monotonic clock instead of 1/60 s a frame (captures step 1/60 s).
    bool realtime = false;
    std::string videoPath;      // non-empty: capture to this .mp4 at a fixed 60 fps
    bool profile = false;       // time operators, passes and frames; a table on standard error at the end
    std::string profilePath;    // non-empty: the profile is also written there as JSON
    long long repeat = 1;       // plays (loading phase included) this many times in one process
    bool quiet = false;         // errors only on standard error
    bool verbose = false;       // initialisation and shader lines on standard error too
    bool build = false;         // rebuild demo.opr_b from demo.json first when it is missing or older
    bool valid = true;
    std::string error;

    // config.ini's settings with this command line's on top.
    void ApplyTo(ConfigSettings& settings) const;
};

CommandLine ParseCommandLine(int argc, char** argv);

inline constexpr const char* kCommandLineUsage =
    "usage: quolm [--headless] [--frames N] [--print-settings] [--width W] [--height H]\n"
    "             [--fullscreen|--windowed] [--vsync|--no-vsync] [--framedump] [--start SECONDS]\n"
    "             [--duration SECONDS|--end SECONDS] [--realtime]\n"
    "             [--video FILE.mp4] [--profile [FILE.json]] [--repeat N] [--quiet|--verbose]\n"
    "             [--build]\n";
