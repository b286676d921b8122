// quolm-tool render: frames of a production at given global times, headless, as the player draws
// them, written as PNG files.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ToolCommand.h"
#include "app/EngineServices.h"
#include "app/ConfigFile.h"
#include "app/Player.h"
#include "base/ResourceFailures.h"
#include "device/Adapter.h"
#include "device/DrawContext.h"
#include "device/GpuResource.h"
#include "device/Screen.h"
#include "graph/RenderContext.h"
#include "platform/DebugOutput.h"
#include "platform/ImageWriters.h"

namespace {

// Renders frames of a production headless and writes them as PNG files. The arguments are parsed
// and the production file and output folder are checked first. Engine services then start with
// fullscreen and frame dumping turned off, and the player loads the project once. Each requested
// time is then drawn, read back from the screen and written as frame_NNNNNN.png. The exit status
// is 1 if a PNG cannot be written or if any shader or texture failure was counted.
const char* kUsage = "FILE.opr_b --time T [T ...] [--size WxH] --out DIR";

// Accepts only a whole, finite number: "1.5s" fails on the leftover text, "inf" fails the
// finiteness test, and an empty string is rejected.
bool ParseFloat(const std::string& text, float& value) {
    char* end = nullptr;
    value = std::strtof(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value);
}

bool ParseSize(const std::string& text, int& width, int& height) {
    unsigned w = 0, h = 0;
    char tail = 0;
    // The trailing %c catches extra text: "640x360" makes 2 conversions and passes, while
    // "640x360p" makes 3 and fails. Each side must lie in 1..16384.
    if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

int Render(const std::vector<std::string>& args) {
    std::string file, outDir;
    std::vector<float> times;
    ConfigSettings config = ReadConfigFile("config.ini");
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasNext = i + 1 < args.size();
        // Takes every following argument that parses as a number, so "--time 1 2.5 --out d"
        // collects 1 and 2.5 and stops at --out. A bare --time adds nothing and is reported later
        // as missing.
        if (a == "--time") {
            float t;
            while (i + 1 < args.size() && ParseFloat(args[i + 1], t)) {
                times.push_back(t);
                ++i;
            }
        } else if (a == "--size" && hasNext && ParseSize(args[i + 1], config.width, config.height)) {
            ++i;
        } else if (a == "--out" && hasNext) {
            outDir = args[++i];
        } else if (file.empty() && a.rfind("--", 0) != 0) {
            file = a;
        } else {
            return ToolUsageError("render", "unexpected argument '" + a + "'");
        }
    }
    // Each missing item gets a ", " prefix and substr(2) drops the first one, giving e.g. "missing
    // --time, --out".
    std::string missing;
    if (file.empty()) missing += ", a production file";
    if (times.empty()) missing += ", --time";
    if (outDir.empty()) missing += ", --out";
    if (!missing.empty()) return ToolUsageError("render", "missing " + missing.substr(2));
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        std::fprintf(stderr, "render: %s: no such production file\n", file.c_str());
        return 1;
    }
    // The is_directory test decides the outcome, so an existing folder passes; error is used only
    // for the message.
    std::filesystem::create_directories(outDir, error);
    if (!std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "render: cannot create %s: %s\n", outDir.c_str(), error.message().c_str());
        return 1;
    }

    ForceHeadless(true);
    config.fullscreen = false;
    config.framedump = 0;
    EngineServices services(config);
    int status = 0;
    {
        PlayerOptions options;
        options.projectPath = file;
        options.drawProgress = false;
        options.music = false;
        options.fixedStep = true;
        Player player(*CurrentScreen(), options);
        player.Initialise();
        player.Load();
        Screen& screen = *CurrentScreen();
        // Stops after the first failed write, so later times are not rendered.
        for (size_t k = 0; k < times.size() && status == 0; ++k) {
            screen.GetAdapter().GetDrawContext().ClearState();
            if (!player.RenderAt(times[k]))
                std::fprintf(stderr, "render: no clip is active at %g s; frame %zu shows the last picture\n",
                             double(times[k]), k);
            const std::vector<uint8_t> pixels = screen.ReadBackBuffer();
            // Rows are tightly packed RGBA8, so the stride is width times 4: 2560 bytes for a
            // 640-wide frame.
            const RgbaImageView image{pixels.data(), uint32_t(screen.Width()), uint32_t(screen.Height()),
                                      uint32_t(screen.Width()) * 4u};
            char name[32];
            // The file is named by its position in the list, not by its time: the third time gives
            // frame_000002.png.
            std::snprintf(name, sizeof name, "frame_%06zu.png", k);
            const std::string path = (std::filesystem::path(outDir) / name).string();
            std::string why;
            if (!WritePngRgba8(path, image, why)) {
                std::fprintf(stderr, "render: cannot write %s: %s\n", path.c_str(), why.c_str());
                status = 1;
            } else {
                // Nine significant digits print the float time exactly enough to read it back
                // unchanged.
                std::printf("%s %.9g\n", path.c_str(), double(times[k]));
            }
        }
    }
    // The frames are written either way, but a picture that lost an effect is not a good render.
    if (const int failures = ResourceFailureCount(); failures > 0) {
        std::fprintf(stderr, "render: %d shader or texture failure%s (see above)\n", failures, failures == 1 ? "" : "s");
        if (status == 0) status = 1;
    }
    return status;
}

const ToolCommandRegistrar kRender({"render", kUsage,
                                    "render frames of a production headless as PNG files; exit 1 if a shader or texture failed",
                                    "  --time T...     one or more global times in seconds, one frame each\n"
                                    "  --size WxH      the frame size (default: config.ini's)\n"
                                    "  --out DIR       the folder for frame_000000.png, ... (created if missing)\n",
                                    &Render});

}  // namespace
