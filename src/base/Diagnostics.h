#pragma once
#include <string>
#include <string_view>

// Process-wide diagnostics: every subsystem reports through these. Each message has a level; the
// log file, when one is open, receives every level, and standard error receives what the
// verbosity lets through. Without any setting everything reaches standard error (tools, tests).

enum class LogLevel {
    Detail,  // initialisation and shader building: the log file, standard error only when verbose
    Notice,  // what a user running the program wants to see; --quiet hides it
    Error,   // always reaches standard error
};

enum class LogVerbosity {
    Quiet,    // errors only
    Normal,   // notices and errors
    Verbose,  // everything (the default)
};
void SetLogVerbosity(LogVerbosity verbosity);
LogVerbosity CurrentLogVerbosity();

// Every later message also goes to this file (replaced); false with error when it cannot be
// created. Closing stops copying to it.
bool OpenLogFile(const std::string& path, std::string& error);
void CloseLogFile();

// printf-style, at the Detail level; at most 4095 characters of text (more is a programming error).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As Log with an 8192-byte buffer, followed by a newline.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a fixed text unformatted, exactly like Log does.
void LogText(const char* text);
// A fixed text at the given level.
void LogTextAt(LogLevel level, const char* text);
// As LogLine at the Notice and Error levels.
void NoticeLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs "Fatal error: <text>", shows a message box when a display exists, exits with code 1.
[[noreturn]] void FatalError(const char* text);
// A broken invariant of the program itself (never bad input): logs and aborts.
[[noreturn]] void ProgrammingError(const char* text);

// A path as a user would type it: separators are '/', and never doubled ("data//shaders\\a.hlsl"
// is "data/shaders/a.hlsl").
std::string DisplayPath(std::string_view path);

// Shows a fatal error to the user beyond the log (the platform installs a message box).
using FatalErrorPresenter = void (*)(const char* title, const char* text);
void SetFatalErrorPresenter(FatalErrorPresenter presenter);
