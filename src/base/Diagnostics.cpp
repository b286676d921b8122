#include "base/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>


namespace {

FatalErrorPresenter g_presenter = nullptr;

void WriteBoth(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

template <size_t N>
void FormatInto(char (&buffer)[N], const char* format, va_list args) {
    int length = std::vsnprintf(buffer, N, format, args);
    if (length < 0 || static_cast<size_t>(length) >= N) {
        // A message that does not fit is a bug in the caller, not a runtime condition.
        std::fprintf(stderr, "Log message longer than %zu characters: %.64s...\n", N - 1, format);
        std::fflush(stderr);
        std::abort();
    }
}

}  // namespace

void SetFatalErrorPresenter(FatalErrorPresenter presenter) { g_presenter = presenter; }

void LogText(const char* text) { WriteBoth(text); }

void Log(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
    WriteBoth(buffer);
}

void LogLine(const char* format, ...) {
    char buffer[8192];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
    WriteBoth(buffer);
    WriteBoth("\n");
}

void FatalError(const char* text) {
    LogLine("Fatal error: %s\n", text);
    if (g_presenter) g_presenter("Error", text);
    std::_Exit(1);
}

void ProgrammingError(const char* text) {
    LogLine("Programming error: %s", text);
    std::abort();
}
