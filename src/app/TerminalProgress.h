#pragma once
#include <cstdio>

// Progress lines on standard error: redrawn in place on a terminal, occasional plain lines
// otherwise (logs stay readable).
class TerminalProgress {
public:
    explicit TerminalProgress(FILE* out = stderr, bool terminal = IsTerminal(stderr));
    ~TerminalProgress();

    static bool IsTerminal(FILE* stream);

    // "loading [######----]  12/40 operators  1.3 s"; on a terminal only.
    void Loading(int done, int total, double elapsedSeconds);
    // "video: 600 frames, 10.00 s of production, 48.3 fps"
    // Off a terminal a line is written every ten seconds of production, and for the last call.
    void Capture(long long frames, double productionSeconds, double framesPerSecond, bool last = false);
    // Ends a line drawn in place.
    void Finish();

private:
    FILE* out_;
    bool terminal_;
    bool open_ = false;
    double lastPlainLine_ = -1.0;
};
