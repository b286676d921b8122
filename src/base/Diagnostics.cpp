/*
 * Process-wide logging. Every message goes, under one mutex, to the open log file at any level,
 * and to standard error when the verbosity lets its level through. The printf-style functions
 * format into a fixed stack buffer and abort when the text does not fit. Fatal and programming
 * errors log first, then end the process. The verbosity and the presenter are plain globals, set
 * without the lock.
 */
#include "base/Diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace {

// While this is null, FatalError only logs.
FatalErrorPresenter g_presenter = nullptr;
LogVerbosity g_verbosity = LogVerbosity::Verbose;
std::FILE* g_logFile = nullptr;
// One message's copies stay together when several threads log.
std::mutex g_writeMutex;

// Quiet passes only errors, Normal passes everything except Detail, and Verbose passes all.
bool ReachesStandardError(LogLevel level) {
    switch (g_verbosity) {
        case LogVerbosity::Quiet: return level == LogLevel::Error;
        case LogVerbosity::Normal: return level != LogLevel::Detail;
        case LogVerbosity::Verbose: return true;
    }
    // Reached only for a verbosity outside the enumerators.
    return true;
}

// The suffix is written separately, so a line's newline needs no second buffer. Both outputs are
// flushed after every message because FatalError leaves through _Exit, which does not flush stdio.
void Write(LogLevel level, const char* text, const char* end = "") {
    std::lock_guard<std::mutex> lock(g_writeMutex);
    if (g_logFile) {
        std::fputs(text, g_logFile);
        std::fputs(end, g_logFile);
        std::fflush(g_logFile);
    }
    if (ReachesStandardError(level)) {
        std::fputs(text, stderr);
        std::fputs(end, stderr);
        std::fflush(stderr);
    }
}

template <size_t N>
void FormatInto(char (&buffer)[N], const char* format, va_list args) {
    // vsnprintf returns the length the full text would need, so a 4096-byte buffer holds at most
    // 4095 characters. A negative length means a formatting failure.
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

void SetLogVerbosity(LogVerbosity verbosity) { g_verbosity = verbosity; }

LogVerbosity CurrentLogVerbosity() { return g_verbosity; }

bool OpenLogFile(const std::string& path, std::string& error) {
    // The previous file is closed first. If the new one cannot be opened, nothing is logged to a
    // file afterwards.
    CloseLogFile();
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_writeMutex);
    g_logFile = file;
    return true;
}

void CloseLogFile() {
    std::lock_guard<std::mutex> lock(g_writeMutex);
    if (g_logFile) std::fclose(g_logFile);
    g_logFile = nullptr;
}

void LogText(const char* text) { Write(LogLevel::Detail, text); }

void LogTextAt(LogLevel level, const char* text) { Write(level, text); }

void Log(const char* format, ...) {
    char buffer[4096];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
    Write(LogLevel::Detail, buffer);
}

// A macro rather than a helper, because va_start has to run in the variadic function itself.
#define QUOLM_LOG_LINE(level)             \
    char buffer[8192];                    \
    va_list args;                         \
    va_start(args, format);               \
    FormatInto(buffer, format, args);     \
    va_end(args);                         \
    Write(level, buffer, "\n")

void LogLine(const char* format, ...) { QUOLM_LOG_LINE(LogLevel::Detail); }

void NoticeLine(const char* format, ...) { QUOLM_LOG_LINE(LogLevel::Notice); }

void ErrorLine(const char* format, ...) { QUOLM_LOG_LINE(LogLevel::Error); }

#undef QUOLM_LOG_LINE

void FatalError(const char* text) {
    // The format adds a newline to the one ErrorLine appends, so the message ends with a blank
    // line.
    ErrorLine("Fatal error: %s\n", text);
    if (g_presenter) g_presenter("Error", text);
    // _Exit ends the process at once, without running destructors or atexit handlers.
    std::_Exit(1);
}

void ProgrammingError(const char* text) {
    ErrorLine("Programming error: %s", text);
    std::abort();
}

// A backslash becomes '/' before the doubling check, so "a\\/b" becomes "a/b", and a leading "//"
// keeps a single slash.
std::string DisplayPath(std::string_view path) {
    std::string shown;
    shown.reserve(path.size());
    for (char c : path) {
        if (c == '\\') c = '/';
        if (c == '/' && !shown.empty() && shown.back() == '/') continue;
        shown += c;
    }
    return shown;
}
