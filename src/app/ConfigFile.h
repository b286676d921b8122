#pragma once
#include <cstdint>
#include <istream>
#include <string>

// The player's settings as config.ini gives them; members hold the defaults of a missing key.
struct ConfigSettings {
    int32_t width = 1920;
    int32_t height = 1080;
    bool fullscreen = false;
    bool vsync = true;
    int32_t framedump = 0;

    std::string ToJson() const;
};

// Reads whitespace-separated "key value" words. Keys are case-sensitive; any other word is skipped.
// A value that does not extract (not a number, out of 32-bit range, a boolean other than 0/1) ends
// reading and keeps what was read before it.
ConfigSettings ReadConfig(std::istream& in);
// A file that cannot be opened leaves every default.
ConfigSettings ReadConfigFile(const std::string& path);
