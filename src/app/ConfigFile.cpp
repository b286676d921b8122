#include "app/ConfigFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/Diagnostics.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Splits the file into words the way stream extraction would consume it, counting lines: a
// value's extraction may stop inside a word ("800px"), and what it left over is the next word.
class WordReader {
public:
    explicit WordReader(std::istream& in) : in_(in) {}

    // The line of the word Next or Extract gave last.
    int Line() const { return wordLine_; }
    // True when the last word Next gave is what a value's extraction left over.
    bool LeftOver() const { return leftOver_; }

    bool Next(std::string& word) {
        leftOver_ = !pending_.empty() && !putBack_;
        if (!pending_.empty()) {
            putBack_ = false;
            wordLine_ = pendingLine_;
            word = std::move(pending_);
            pending_.clear();
            return true;
        }
        word.clear();
        int c;
        while ((c = in_.get()) != EOF && IsSpace(char(c)))
            if (c == '\n') ++line_;
        if (c == EOF) return false;
        wordLine_ = line_;
        do {
            word += char(c);
        } while ((c = in_.get()) != EOF && !IsSpace(char(c)));
        if (c == '\n') in_.unget();  // counted when the next word is looked for
        return true;
    }

    // Extracts a value from the next word; a failed extraction never replaces target (it would
    // store 0 or the clamped limit). The word is left in word for reporting.
    template <typename T>
    bool Extract(T& target, std::string& word) {
        if (!Next(word)) {
            word.clear();
            return false;
        }
        std::istringstream value(word);
        T parsed{};
        if (!(value >> parsed)) return false;
        if (!value.eof()) {
            const size_t used = size_t(value.tellg());
            pending_ = word.substr(used);
            pendingLine_ = wordLine_;
            word.resize(used);
        }
        target = parsed;
        return true;
    }

    // The word is read again by the next Next (a key taken for a missing value).
    void PutBack(std::string word) {
        pending_ = std::move(word);
        pendingLine_ = wordLine_;
        putBack_ = true;
    }

private:
    std::istream& in_;
    std::string pending_;
    int pendingLine_ = 1;
    bool putBack_ = false;
    bool leftOver_ = false;
    int line_ = 1;
    int wordLine_ = 1;
};

bool IsKey(const std::string& word) {
    return word == "width" || word == "height" || word == "fullscreen" || word == "vsync" || word == "framedump";
}

}  // namespace

std::string ConfigProblem::Describe() const {
    using K = Kind;
    switch (kind) {
        case K::NoValue: return key + " has no value";
        case K::NotANumber: return key + " " + value + " is not a whole number, keeping " + kept;
        case K::NotZeroOrOne: return key + " " + value + " is not 0 or 1, keeping " + kept;
        case K::OutsideRange:
            return key + " " + value + " is outside 1.." + std::to_string(kMaxConfigSize) + ", keeping " + kept;
        case K::UnknownKey: return "unknown setting '" + value + "' ignored";
        case K::KeyEqualsValue: return value + " ignored: write it as '" + key + " " + kept + "'";
        case K::TrailingText: return key + ": '" + value + "' after the number ignored";
    }
    return value;
}

std::string ConfigSettings::ToJson() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "{\"width\":%d,\"height\":%d,\"fullscreen\":%d,\"vsync\":%d,\"framedump\":%d}",
                  width, height, fullscreen ? 1 : 0, vsync ? 1 : 0, framedump);
    return buffer;
}

ConfigSettings ReadConfig(std::istream& in, std::vector<ConfigProblem>* problems) {
    using Kind = ConfigProblem::Kind;
    ConfigSettings settings;
    WordReader words(in);
    std::string key, value, lastKey;
    // Words after a problem on its line are part of it ("gamma 2.2", "width = 640"): skipped
    // silently up to the next key.
    int skipping = 0;
    auto report = [&](Kind kind, const std::string& name, const std::string& word, const std::string& kept,
                      int line) {
        if (problems) problems->push_back({kind, name, word, line, kept});
        skipping = line;
    };
    // Every iteration consumes at least one word, so no input can make this loop spin.
    while (words.Next(key)) {
        if (!IsKey(key)) {
            if (words.LeftOver()) {
                report(Kind::TrailingText, lastKey, key, "", words.Line());
            } else if (skipping == words.Line()) {
                continue;
            } else if (const size_t equals = key.find('='); equals != std::string::npos && equals > 0 &&
                                                          IsKey(key.substr(0, equals))) {
                report(Kind::KeyEqualsValue, key.substr(0, equals), key, key.substr(equals + 1), words.Line());
            } else {
                report(Kind::UnknownKey, "", key, "", words.Line());
            }
            continue;
        }
        skipping = 0;
        lastKey = key;
        const bool size = key == "width" || key == "height";
        const bool flag = key == "fullscreen" || key == "vsync";
        int32_t* number = key == "width" ? &settings.width : key == "height" ? &settings.height : &settings.framedump;
        bool* on = key == "fullscreen" ? &settings.fullscreen : &settings.vsync;
        const std::string kept = flag ? std::string(*on ? "1" : "0") : std::to_string(*number);
        const int keyLine = words.Line();
        int32_t read = 0;
        bool readFlag = false;
        const bool ok = flag ? words.Extract(readFlag, value) : words.Extract(read, value);
        if (!ok) {
            // "width" alone on its line is a missing value, not a width of "height".
            if (IsKey(value)) {
                words.PutBack(value);
                value.clear();
            }
            report(value.empty() ? Kind::NoValue : flag ? Kind::NotZeroOrOne : Kind::NotANumber, key, value, kept,
                   keyLine);
            continue;
        }
        if (flag) {
            *on = readFlag;
        } else if (size && (read < 1 || read > kMaxConfigSize)) {
            // A window of no pixels or of more pixels than any GL texture can hold cannot be
            // created; such a size keeps the previous value instead of failing later in the device layer.
            report(Kind::OutsideRange, key, value, kept, keyLine);
        } else {
            *number = read;
        }
    }
    return settings;
}

ConfigSettings ReadConfigFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return ConfigSettings{};
    std::vector<ConfigProblem> problems;
    ConfigSettings settings = ReadConfig(in, &problems);
    // A file of garbage is not worth a screenful.
    constexpr size_t kShown = 8;
    for (size_t i = 0; i < problems.size() && i < kShown; ++i)
        NoticeLine("%.512s:%d: %.1024s", path.c_str(), problems[i].line, problems[i].Describe().c_str());
    if (problems.size() > kShown) NoticeLine("%.512s: %zu more problems not shown", path.c_str(), problems.size() - kShown);
    return settings;
}
