#include "app/ConfigFile.h"

#include <cstdio>
#include <fstream>

#include "base/Diagnostics.h"

namespace {

// Stream extraction into a temporary, so a failed extraction (which stores 0 or the clamped
// limit) never replaces the value already read.
template <typename T>
bool Extract(std::istream& in, T& target) {
    T value{};
    if (!(in >> value)) return false;
    target = value;
    return true;
}

// A window of no pixels or of more pixels than any GL texture can hold cannot be created;
// such a size keeps the previous value instead of failing later in the device layer.
bool ExtractSize(std::istream& in, int32_t& target, const char* key) {
    int32_t value = 0;
    if (!Extract(in, value)) return false;
    constexpr int32_t kMaxSize = 16384;
    if (value < 1 || value > kMaxSize) {
        LogLine("config.ini: %s %d is outside 1..%d, keeping %d", key, value, kMaxSize, target);
        return true;
    }
    target = value;
    return true;
}

}  // namespace

std::string ConfigSettings::ToJson() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "{\"width\":%d,\"height\":%d,\"fullscreen\":%d,\"vsync\":%d,\"framedump\":%d}",
                  width, height, fullscreen ? 1 : 0, vsync ? 1 : 0, framedump);
    return buffer;
}

ConfigSettings ReadConfig(std::istream& in) {
    ConfigSettings settings;
    std::string word;
    // Every iteration consumes at least one word or stops, so no input can make this loop spin.
    while (in >> word) {
        bool ok = true;
        if (word == "width") {
            ok = ExtractSize(in, settings.width, "width");
        } else if (word == "height") {
            ok = ExtractSize(in, settings.height, "height");
        } else if (word == "fullscreen") {
            ok = Extract(in, settings.fullscreen);
        } else if (word == "vsync") {
            ok = Extract(in, settings.vsync);
        } else if (word == "framedump") {
            ok = Extract(in, settings.framedump);
        }
        if (!ok) break;
    }
    return settings;
}

ConfigSettings ReadConfigFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return ConfigSettings{};
    return ReadConfig(in);
}
