#pragma once
#include <string>
#include <vector>

// The bars and beats of the production's music, from the beat file beside it (beats.json: "bars"
// and "beats" as lists of seconds, or "bpm" with four beats a bar from 0).
class BeatGrid {
public:
    // False with the reason when the file is missing or holds no usable grid; the grid stays empty.
    bool Load(const std::string& path, std::string& error);
    bool Known() const { return !bars_.empty(); }
    // The first bar after t + 1 ms (past the grid, bars go on at the last one's length), or the
    // last bar before t - 0.25 s (so that pressing again while playing moves on).
    double NextBar(double t) const;
    double PreviousBar(double t) const;
    // 1-based bar and beat within it at t; false before the first bar or without a grid.
    bool BarAndBeat(double t, int& bar, int& beat) const;

    // The beat file for a music file: beats.json in the music's folder.
    static std::string PathForMusic(const std::string& musicPath);

private:
    std::vector<double> bars_;
    std::vector<double> beats_;
};
