/*
 * Turns the process arguments into a CommandLine that can then override config file settings.
 * ParseCommandLine walks the arguments left to right, and options taking a value consume the
 * following argument. The first error stops the loop, leaving valid false and its message in
 * error. Checks between options run afterwards, and only while still valid; they resolve
 * --duration or --end into endSeconds measured from startSeconds. ApplyTo copies onto
 * ConfigSettings only the options actually given.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/ConfigFile.h"

namespace {

// Accepts only a whole base-10 string with no trailing characters, within low..high. errno is
// cleared first because strtoll sets it only on a range error and leaves it untouched otherwise.
bool ParseCount(const char* text, long long low, long long high, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && value >= low && value <= high;
}

}  // namespace

void CommandLine::ApplyTo(ConfigSettings& settings) const {
    if (width) settings.width = *width;
    if (height) settings.height = *height;
    if (fullscreen) settings.fullscreen = *fullscreen;
    if (vsync) settings.vsync = *vsync;
    // framedump is a flag here but a number in the settings, so giving it stores 1. Leaving it out
    // keeps config.ini's value.
    if (framedump) settings.framedump = 1;
}

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    std::optional<double> duration, end_;
    auto fail = [&](std::string why) {
        line.valid = false;
        line.error = std::move(why);
    };
    // Stopping at the first failure keeps that option's message in error.
    for (int i = 1; i < argc && line.valid; ++i) {
        const std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--help" || arg == "-h") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--headless") {
            line.headless = true;
        } else if (arg == "--print-settings") {
            line.printSettings = true;
        } else if (arg == "--fullscreen" || arg == "--windowed") {
            line.fullscreen = arg == "--fullscreen";
        } else if (arg == "--vsync" || arg == "--no-vsync") {
            line.vsync = arg == "--vsync";
        } else if (arg == "--quiet" || arg == "--verbose") {
            // The two exclude each other; the last one given wins.
            line.quiet = arg == "--quiet";
            line.verbose = !line.quiet;
        } else if (arg == "--build") {
            line.build = true;
        } else if (arg == "--framedump") {
            line.framedump = true;
        } else if (arg == "--frames" || arg == "--width" || arg == "--height") {
            if (!next) {
                fail(arg + (arg == "--frames" ? " needs a count" : " needs a size in pixels"));
                break;
            }
            long long value = 0;
            if (arg == "--frames") {
                if (!ParseCount(next, 0, (1ll << 62), value)) fail("--frames: not a frame count: " + std::string(next));
                line.frameLimit = value;
            } else {
                // Beyond 16384 no GL texture can hold the back buffer.
                if (!ParseCount(next, 1, 16384, value)) fail(arg + ": not a size from 1 to 16384: " + next);
                (arg == "--width" ? line.width : line.height) = int(value);
            }
            // Skips the value just consumed; when fail was called, the loop condition then ends
            // parsing.
            ++i;
        } else if (arg == "--start") {
            char* end = nullptr;
            // The value is parsed only when an argument follows. end == next catches text with no
            // number, and *end catches trailing text such as "10s".
            const double value = next ? std::strtod(next, &end) : 0.0;
            // A day of production is far beyond any music; the bound keeps the frame counter sane.
            if (!next || end == next || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 86400.0) {
                fail("--start needs a time in seconds from 0 to 86400");
                break;
            }
            line.startSeconds = value;
            ++i;
        } else if (arg == "--duration" || arg == "--end") {
            char* end = nullptr;
            const double value = next ? std::strtod(next, &end) : 0.0;
            // Unlike --start, 0 is rejected here. Both options are held apart so that their clash
            // is found after the loop.
            if (!next || end == next || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 86400.0) {
                fail(arg + " needs a production time in seconds above 0 and up to 86400");
                break;
            }
            (arg == "--duration" ? duration : end_) = value;
            ++i;
        } else if (arg == "--realtime") {
            line.realtime = true;
        } else if (arg == "--watch") {
            line.watch = true;
        } else if (arg == "--overlay") {
            line.overlay = true;
        } else if (arg == "--repeat") {
            long long value = 0;
            if (!next || !ParseCount(next, 1, 1000000, value)) {
                fail("--repeat needs a count from 1 to 1000000");
                break;
            }
            line.repeat = value;
            ++i;
        } else if (arg == "--video") {
            if (!next || !*next) {
                fail("--video needs an output file");
                break;
            }
            line.videoPath = next;
            ++i;
        } else if (arg == "--profile") {
            line.profile = true;
            // The file is optional: a following option is not taken for one.
            if (next && *next && next[0] != '-') {
                line.profilePath = next;
                ++i;
            }
        } else {
            // Any other argument, a bare file name included, is an error.
            fail("unknown option " + arg);
        }
    }
    // Checked after the loop because options may come in any order.
    if (line.valid && duration && end_) fail("--duration and --end cannot both be given");
    if (line.valid && end_ && *end_ <= line.startSeconds) fail("--end must come after --start");
    // Example: --start 30 --duration 15 gives endSeconds 45, and --end 50 alone gives 50. With
    // neither, endSeconds stays empty.
    if (line.valid) line.endSeconds = duration ? line.startSeconds + *duration : end_;
    // One video file or profile cannot hold several plays.
    if (line.valid && line.repeat > 1 && (!line.videoPath.empty() || line.profile))
        fail("--repeat cannot be used with --video or --profile");
    return line;
}
