#include "app/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    for (int i = 1; i < argc && line.valid; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--headless") == 0) {
            line.headless = true;
        } else if (std::strcmp(arg, "--print-settings") == 0) {
            line.printSettings = true;
        } else if (std::strcmp(arg, "--frames") == 0) {
            if (i + 1 >= argc) {
                line.valid = false;
                line.error = "--frames needs a count";
                break;
            }
            const char* count = argv[++i];
            char* end = nullptr;
            errno = 0;
            long long value = std::strtoll(count, &end, 10);
            if (errno != 0 || end == count || *end != '\0' || value < 0) {
                line.valid = false;
                line.error = std::string("--frames: not a frame count: ") + count;
            } else {
                line.frameLimit = value;
            }
        } else {
            line.valid = false;
            line.error = std::string("unknown option ") + arg;
        }
    }
    return line;
}
