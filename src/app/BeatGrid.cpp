/*
 * Loads a production's bar and beat times from a JSON beat file and answers time queries against
 * them. Load fills two sorted lists of seconds, read from the file or generated from a bpm.
 * NextBar, PreviousBar and BarAndBeat then binary-search those lists. Without a loaded grid they
 * fall back to returning t, or false. PathForMusic only derives where the beat file sits.
 */
#include "app/BeatGrid.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

namespace {

// Keeps only finite numbers, then sorts and removes duplicates to give the ascending order the
// binary searches rely on. Anything but an array yields an empty list.
std::vector<double> Times(const nlohmann::json& list) {
    std::vector<double> times;
    if (!list.is_array()) return times;
    for (const auto& value : list)
        if (value.is_number() && std::isfinite(value.get<double>())) times.push_back(value.get<double>());
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

}  // namespace

std::string BeatGrid::PathForMusic(const std::string& musicPath) {
    if (musicPath.empty()) return {};
    return (std::filesystem::path(musicPath).parent_path() / "beats.json").string();
}

bool BeatGrid::Load(const std::string& path, std::string& error) {
    bars_.clear();
    beats_.clear();
    std::ifstream file(path);
    if (!file) {
        error = path + " not found";
        return false;
    }
    // Parsing without exceptions turns malformed JSON into a discarded value, which the object
    // check below rejects.
    const nlohmann::json json = nlohmann::json::parse(file, nullptr, false);
    if (!json.is_object()) {
        error = path + " is not a JSON object";
        return false;
    }
    bars_ = Times(json.value("bars", nlohmann::json()));
    beats_ = Times(json.value("beats", nlohmann::json()));
    const auto bpm = json.find("bpm");
    // A bpm is used only when the file lists no bars.
    if (bars_.empty() && bpm != json.end() && bpm->is_number() && bpm->get<double>() > 0.0) {
        // A steady tempo from 0: a grid long enough for any production (an hour).
        const double beat = 60.0 / bpm->get<double>();
        // Example: bpm 120 gives a beat every 0.5 s, so 7200 beats up to an hour and a bar every 2
        // s.
        for (double t = 0.0; t < 3600.0; t += beat) beats_.push_back(t);
        for (size_t i = 0; i < beats_.size(); i += 4) bars_.push_back(beats_[i]);
    }
    if (bars_.empty()) {
        error = path + " holds neither bars nor a bpm";
        return false;
    }
    return true;
}

double BeatGrid::NextBar(double t) const {
    // The 1 ms margin makes a time sitting on a bar return the following bar rather than itself.
    const auto next = std::upper_bound(bars_.begin(), bars_.end(), t + 0.001);
    if (next != bars_.end()) return *next;
    // Past the grid, bars go on at the length of the last one.
    const double length = bars_.size() > 1 ? bars_.back() - bars_[bars_.size() - 2] : 10.0;
    if (bars_.empty() || length <= 0.0) return t;
    // Example: bars ending 8, 10 (length 2) and t = 13: floor((13.001 - 10) / 2) + 1 = 2, giving
    // 10 + 4 = 14.
    return bars_.back() + length * (std::floor((t + 0.001 - bars_.back()) / length) + 1.0);
}

double BeatGrid::PreviousBar(double t) const {
    // Bars less than 0.25 s before t are passed over. Example: bars 0, 2, 4 and t = 4.1 give 2.
    // Before the first bar the result is the earlier of t and that bar.
    const auto after = std::lower_bound(bars_.begin(), bars_.end(), t - 0.25);
    return after == bars_.begin() ? (bars_.empty() ? t : std::min(t, bars_.front())) : *(after - 1);
}

bool BeatGrid::BarAndBeat(double t, int& bar, int& beat) const {
    const auto afterBar = std::upper_bound(bars_.begin(), bars_.end(), t);
    if (afterBar == bars_.begin()) return false;
    // Counting the bars at or before t gives the 1-based bar number.
    bar = int(afterBar - bars_.begin());
    const double barStart = *(afterBar - 1);
    // The small epsilon keeps a beat stored a hair before the bar time as the bar's first beat.
    // Beats from there up to t give the 1-based beat, or 1 when none fall in that span.
    const auto firstBeat = std::lower_bound(beats_.begin(), beats_.end(), barStart - 1e-6);
    const auto afterBeat = std::upper_bound(beats_.begin(), beats_.end(), t);
    beat = afterBeat > firstBeat ? int(afterBeat - firstBeat) : 1;
    return true;
}
