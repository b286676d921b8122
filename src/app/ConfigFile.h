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

// A word or value the reader did not take as written; reading always goes on after it.
struct ConfigProblem {
    enum class Kind {
        NoValue,         // the key is the last word
        NotANumber,      // not a 32-bit number; the previous value is kept
        NotZeroOrOne,    // a boolean other than 0/1; the previous value is kept
        OutsideRange,    // a window size outside 1..kMaxConfigSize; the previous value is kept
        UnknownKey,      // not a setting's name; the words after it on its line are skipped
        KeyEqualsValue,  // "key=value": the value is not taken
        TrailingText,    // characters after a number ("800px"): the number is taken
    };
    Kind kind = Kind::NoValue;
    std::string key;
    std::string value;  // the word as written (empty for NoValue)
    int line = 0;       // from 1
    std::string kept;   // the value left in place, for the message

    // "width banana is not a number, keeping 1920".
    std::string Describe() const;
};

constexpr int32_t kMaxConfigSize = 16384;

// Reads whitespace-separated "key value" words, in any layout. Keys are case-sensitive. A value
// that does not extract (not a number, out of 32-bit range, a boolean other than 0/1) keeps the
// previous value. Digits followed by other characters give the number. An unknown word and the
// words after it on its line, up to the next key, are skipped. Every word or value not taken as
// written is added to problems when given.
ConfigSettings ReadConfig(std::istream& in, std::vector<ConfigProblem>* problems = nullptr);
// A file that cannot be opened leaves every default. Problems are one notice line each, naming
// the file and the line.
ConfigSettings ReadConfigFile(const std::string& path);
