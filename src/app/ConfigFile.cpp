#include "app/ConfigFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/Diagnostics.h"

namespace {

// Splits the file into words the way stream extraction would consume it: a value's extraction
// may stop inside a word ("800px"), and what it left over is the next word.
class WordReader {
public:
    explicit WordReader(std::istream& in) : in_(in) {}

    bool Next(std::string& word) {
        if (!pending_.empty()) {
            word = std::move(pending_);
            pending_.clear();
            return true;
        }
        return static_cast<bool>(in_ >> word);
    }

    // Extracts a value from the next word; a failed extraction never replaces target (it would
    // store 0 or the clamped limit). The word is left in word for reporting.
    template <typename T>
    bool Extract(T& target, std::string& word) {
        word.clear();
        if (!Next(word)) return false;
        std::istringstream value(word);
        T parsed{};
        if (!(value >> parsed)) return false;
        if (!value.eof()) {
            const size_t used = size_t(value.tellg());
            pending_ = word.substr(used);
            word.resize(used);
        }
        target = parsed;
        return true;
    }

private:
    std::istream& in_;
    std::string pending_;
};

void Report(std::vector<ConfigProblem>* problems, ConfigProblem::Kind kind, const std::string& key,
            const std::string& value) {
    if (problems) problems->push_back({kind, key, value});
}

}  // namespace

std::string ConfigSettings::ToJson() const {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "{\"width\":%d,\"height\":%d,\"fullscreen\":%d,\"vsync\":%d,\"framedump\":%d}",
                  width, height, fullscreen ? 1 : 0, vsync ? 1 : 0, framedump);
    return buffer;
}

ConfigSettings ReadConfig(std::istream& in, std::vector<ConfigProblem>* problems) {
    ConfigSettings settings;
    WordReader words(in);
    std::string key, value;
    // Every iteration consumes at least one word or stops, so no input can make this loop spin.
    while (words.Next(key)) {
        const bool size = key == "width" || key == "height";
        const bool flag = key == "fullscreen" || key == "vsync";
        if (!size && !flag && key != "framedump") continue;
        int32_t number = 0;
        bool ok = false;
        if (!flag) {
            ok = words.Extract(number, value);
        } else {
            bool on = false;
            ok = words.Extract(on, value);
            if (ok) (key == "fullscreen" ? settings.fullscreen : settings.vsync) = on;
        }
        if (!ok) {
            using Kind = ConfigProblem::Kind;
            Report(problems, value.empty() ? Kind::NoValue : flag ? Kind::NotZeroOrOne : Kind::NotANumber, key, value);
            break;
        }
        if (key == "framedump") {
            settings.framedump = number;
        } else if (size) {
            // A window of no pixels or of more pixels than any GL texture can hold cannot be
            // created; such a size keeps the previous value instead of failing later in the device layer.
            int32_t& target = key == "width" ? settings.width : settings.height;
            if (number < 1 || number > kMaxConfigSize) {
                LogLine("config.ini: %s %d is outside 1..%d, keeping %d", key.c_str(), number, kMaxConfigSize, target);
                Report(problems, ConfigProblem::Kind::OutsideRange, key, value);
            } else {
                target = number;
            }
        }
    }
    return settings;
}

ConfigSettings ReadConfigFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) return ConfigSettings{};
    return ReadConfig(in);
}
