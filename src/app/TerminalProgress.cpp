#include "app/TerminalProgress.h"

#include <unistd.h>

TerminalProgress::TerminalProgress(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}

TerminalProgress::~TerminalProgress() { Finish(); }

bool TerminalProgress::IsTerminal(FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void TerminalProgress::Loading(int done, int total, double elapsedSeconds) {
    if (!terminal_ || total <= 0) return;
    constexpr int kWidth = 30;
    const int filled = int((long long)done * kWidth / total);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
    bar[kWidth] = '\0';
    std::fprintf(out_, "\rloading [%s] %d/%d operators  %.1f s", bar, done, total, elapsedSeconds);
    std::fflush(out_);
    open_ = true;
}

void TerminalProgress::Capture(long long frames, double productionSeconds, double framesPerSecond, bool last) {
    if (terminal_) {
        std::fprintf(out_, "\rvideo: %lld frames, %.2f s of production, %.1f fps   ", frames, productionSeconds,
                     framesPerSecond);
        open_ = true;
    } else {
        // Every ten seconds of production is enough for a log.
        if (!last && lastPlainLine_ >= 0.0 && productionSeconds - lastPlainLine_ < 10.0) return;
        lastPlainLine_ = productionSeconds;
        std::fprintf(out_, "video: %lld frames, %.2f s of production, %.1f fps\n", frames, productionSeconds,
                     framesPerSecond);
    }
    std::fflush(out_);
}

void TerminalProgress::Finish() {
    if (!open_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
    open_ = false;
}
