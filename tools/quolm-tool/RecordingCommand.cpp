// quolm-tool recording OUT [--frames N] [--raw]: writes a synthetic depth recording (a sphere
// moving left to right in front of a wall) for "XEDDepth" (marked 16-bit frames) or, with --raw,
// for "AXEDDepth" (raw 8-bit frames).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ToolCommand.h"
#include "image/DepthRecording.h"

namespace {

int Recording(const std::vector<std::string>& args) {
    std::string out;
    int frames = 30;
    bool raw = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--frames" && i + 1 < args.size()) {
            frames = std::atoi(args[++i].c_str());
        } else if (args[i] == "--raw") {
            raw = true;
        } else if (out.empty() && args[i].rfind("--", 0) != 0) {
            out = args[i];
        } else {
            out.clear();
            break;
        }
    }
    if (out.empty() || frames < 1 || frames > 10000) {
        std::fprintf(stderr, "usage: quolm-tool recording OUT [--frames 1..10000] [--raw]\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = raw ? MakeSyntheticRawRecording(frames) : MakeSyntheticDepthRecording(frames);
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%d frames, %zu bytes written to %s\n", frames, bytes.size(), out.c_str());
    return 0;
}

const ToolCommandRegistrar kRecording({"recording", "OUT [--frames N] [--raw]", "write a synthetic depth recording",
                                       "  --frames N      frames, 1 to 10000 (default 30)\n"
                                       "  --raw           raw 8-bit frames instead of marked 16-bit ones\n",
                                       &Recording});

}  // namespace
