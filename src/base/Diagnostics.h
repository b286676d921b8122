#pragma once
// Process-wide diagnostics: every subsystem reports through these. The debugger output stream is
// standard error on Linux.

// printf-style; at most 4095 characters of text (more is a programming error).
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// As Log with an 8192-byte buffer, followed by a newline.
void LogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a fixed text unformatted, exactly like Log does.
void LogText(const char* text);
// Logs "Fatal error: <text>", shows a message box when a display exists, exits with code 1.
[[noreturn]] void FatalError(const char* text);
// A broken invariant of the program itself (never bad input): logs and aborts.
[[noreturn]] void ProgrammingError(const char* text);

// Shows a fatal error to the user beyond the log (the platform installs a message box).
using FatalErrorPresenter = void (*)(const char* title, const char* text);
void SetFatalErrorPresenter(FatalErrorPresenter presenter);
