#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// The player's settings as config.ini gives them; members hold the defaults of a missing key.
struct ConfigSettings {
    int32_t width = 1920;
    int32_t height = 1080;
    bool fullscreen = false;
    bool vsync = true;
    int32_t framedump = 0;

    std::string ToJson() const;
};

// A value the reader did not take as written.
struct ConfigProblem {
    enum class Kind {
        NoValue,       // the key is the last word; reading ends
        NotANumber,    // not a 32-bit number; reading ends
        NotZeroOrOne,  // a boolean other than 0/1; reading ends
        OutsideRange,  // a window size outside 1..kMaxConfigSize; the previous value is kept
    };
    Kind kind = Kind::NoValue;
    std::string key;
    std::string value;  // the word as written (empty for NoValue)
};

constexpr int32_t kMaxConfigSize = 16384;

// Reads whitespace-separated "key value" words. Keys are case-sensitive; any other word is skipped.
// A value that does not extract (not a number, out of 32-bit range, a boolean other than 0/1) ends
// reading and keeps what was read before it. Digits followed by other characters give the number;
// the rest is read as the next word. Values not taken are added to problems when given.
ConfigSettings ReadConfig(std::istream& in, std::vector<ConfigProblem>* problems = nullptr);
// A file that cannot be opened leaves every default.
ConfigSettings ReadConfigFile(const std::string& path);
