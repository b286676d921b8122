#pragma once
#include <cstdio>
#include <string>

// What the status line shows during play and capture.
struct PlayStatus {
    double productionSeconds = 0.0;
    double endSeconds = -1.0;  // where playback ends; negative when not known
    double framesPerSecond = 0.0;
    double frameMilliseconds = 0.0;
    bool capture = false;
    long long frames = 0;        // captured so far
    long long totalFrames = -1;  // to capture; negative when not known
};

// Progress lines on standard error: redrawn in place on a terminal, occasional plain lines
// otherwise (logs stay readable).
class TerminalProgress {
public:
    explicit TerminalProgress(FILE* out = stderr, bool terminal = IsTerminal(stderr));
    ~TerminalProgress();

    static bool IsTerminal(FILE* stream);

    // "loading [######----]  12/40 operators  1.3 s"; on a terminal only.
    void Loading(int done, int total, double elapsedSeconds);
    // "12.35 / 80.00 s  58.1 fps  17.2 ms"; captures begin with "video: 600/1200 frames" and end
    // with the time left when the total is known. Redrawn in place on a terminal. Off a terminal a capture writes it as a plain line every ten seconds of production, and
    // for the last call; play writes nothing there.
    void Status(const PlayStatus& status, bool last = false);
    static std::string StatusText(const PlayStatus& status);
    // Ends a line drawn in place.
    void Finish();

private:
    FILE* out_;
    bool terminal_;
    bool open_ = false;
    double lastPlainLine_ = -1.0;
};
