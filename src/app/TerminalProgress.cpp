/*
 * Writes loading and playback progress to a stream. On a terminal, each line begins with a
 * carriage return so that every call redraws the same line. open_ then records that a newline is
 * still owed, and Finish writes it once; the destructor also calls Finish. Off a terminal, Loading
 * writes nothing and Status writes only capture lines, each as a full line.
 */
#include "app/TerminalProgress.h"

#include <unistd.h>

#include <algorithm>

TerminalProgress::TerminalProgress(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

TerminalProgress::~TerminalProgress() { Finish(); }

bool TerminalProgress::IsTerminal(FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void TerminalProgress::Loading(int done, int total, double elapsedSeconds) {
    if (!terminal_ || total <= 0) return;
    constexpr int kWidth = 30;
    // The long long product avoids overflow; 12 of 40 gives 360 / 40 = 9 '#' of 30.
    const int filled = int((long long)done * kWidth / total);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(out_, "\rloading [%s] %d/%d operators  %.1f s", bar, done, total, elapsedSeconds);
    std::fflush(out_);
    open_ = true;
}

std::string TerminalProgress::StatusText(const PlayStatus& status) {
    char text[256];
    int length = 0;
    // snprintf returns the length it would have written, so length can pass the buffer size. This
    // guard then stops further appends, and the return clamps the text to 255 characters.
    auto add = [&](const char* format, auto... values) {
        if (length < int(sizeof text))
            length += std::snprintf(text + length, sizeof text - size_t(length), format, values...);
    };
    if (status.capture) {
        add("video: %lld", status.frames);
        if (status.totalFrames >= 0) add("/%lld", status.totalFrames);
        add(" frames  ");
    }
    add("%.2f", status.productionSeconds);
    if (status.endSeconds >= 0.0) add(" / %.2f", status.endSeconds);
    add(" s  %.1f fps  %.1f ms", status.framesPerSecond, status.frameMilliseconds);
    if (status.capture && status.totalFrames >= 0 && status.framesPerSecond > 0.0) {
        // The frames left are clamped at 0 and rounded to whole seconds: 600 frames left at 60 fps
        // prints "0:10 left".
        const long long left = status.totalFrames > status.frames ? status.totalFrames - status.frames : 0;
        const long long seconds = (long long)(double(left) / status.framesPerSecond + 0.5);
        add("  %lld:%02lld left", seconds / 60, seconds % 60);
    }
    return std::string(text, size_t(std::min(length, int(sizeof text) - 1)));
}

void TerminalProgress::Status(const PlayStatus& status, bool last) {
    if (terminal_) {
        // The trailing blanks cover a longer line drawn before.
        std::fprintf(out_, "\r%s   ", StatusText(status).c_str());
        open_ = true;
    } else {
        if (!status.capture) return;
        // Every ten seconds of production is enough for a log.
        const double shown = double(status.frames) / 60.0;
        if (!last && lastPlainLine_ >= 0.0 && shown - lastPlainLine_ < 10.0) return;
        lastPlainLine_ = shown;
        std::fprintf(out_, "%s\n", StatusText(status).c_str());
    }
    std::fflush(out_);
}

void TerminalProgress::Finish() {
    if (!open_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    open_ = false;
}
