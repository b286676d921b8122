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
    bool watch = false;         // reload what changes in the production's folder while playing
    bool overlay = false;       // the overlay (time, bar, fps, clips) is on from the first frame
    std::string videoPath;      // non-empty: capture to this .mp4 at a fixed 60 fps
    bool profile = false;       // time operators, passes and frames; a table on standard error at the end
    std::string profilePath;    // non-empty: the profile is also written there as JSON
    long long repeat = 1;       // plays (loading phase included) this many times in one process
    bool quiet = false;         // errors only on standard error
    bool verbose = false;       // initialisation and shader lines on standard error too
    bool build = false;         // rebuild demo.opr_b from demo.json first when it is missing or older
    bool help = false;          // --help or -h: the options on standard output, nothing played
    bool version = false;
    bool valid = true;
    std::string error;

    // config.ini's settings with this command line's on top.
    void ApplyTo(ConfigSettings& settings) const;
};

CommandLine ParseCommandLine(int argc, char** argv);

inline constexpr const char* kCommandLineUsage =
    "usage: quolm [--headless] [--frames N] [--print-settings] [--width W] [--height H]\n"
    "             [--fullscreen|--windowed] [--vsync|--no-vsync] [--framedump] [--start SECONDS]\n"
    "             [--duration SECONDS|--end SECONDS] [--realtime] [--overlay] [--watch]\n"
    "             [--video FILE.mp4] [--profile [FILE.json]] [--repeat N] [--quiet|--verbose]\n"
    "             [--build]\n";

// What --help prints: the usage and one line for each option.
inline constexpr const char* kCommandLineHelp =
    "usage: quolm [OPTION...]\n"
    "Plays the production in the current folder (demo.opr_b, data/, config.ini).\n"
    "Settings given here override config.ini.\n\n"
    "options:\n"
    "  --headless            play without a window, rendering off-screen\n"
    "  --frames N            end after N frames\n"
    "  --start SECONDS       begin playing at this production time\n"
    "  --width W             the back buffer's width in pixels (1 to 16384)\n"
    "  --height H            the back buffer's height in pixels (1 to 16384)\n"
    "  --fullscreen          a full-screen window\n"
    "  --windowed            a normal window\n"
    "  --vsync, --no-vsync   wait for the display's refresh, or not\n"
    "  --framedump           write every frame as an image file\n"
    "  --duration SECONDS    end after this much production time\n"
    "  --end SECONDS         end at this production time\n"
    "  --realtime            without music, follow the clock (frames dropped when late)\n"
    "  --overlay             show time, bar, fps and clips over the picture (O toggles it)\n"
    "  --watch               reload shaders, textures and the project when their files change\n"
    "  --video FILE.mp4      capture to a video at a fixed 60 frames per second\n"
    "  --profile [FILE]      time operators, passes and frames; a table at the end (and JSON in FILE)\n"
    "  --repeat N            play N times in one process (not with --video or --profile)\n"
    "  --quiet               print errors only\n"
    "  --verbose             also print initialisation and shader lines (always in quolm.log)\n"
    "  --build               rebuild demo.opr_b from demo.json when it is missing or older\n"
    "  --print-settings      print the settings in effect as JSON and exit\n"
    "  -h, --help            print this help and exit\n"
    "  --version             print the version and exit\n";
