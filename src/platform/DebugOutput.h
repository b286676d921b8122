#pragma once
// Platform services used by diagnostics. The "debugger output stream" is standard error on Linux,
// which diagnostics already write, so WriteDebuggerOutput only feeds an optional capture hook.

void WriteDebuggerOutput(const char* text);
// Shows a modal error box when a display exists; does nothing headless.
void ShowErrorMessageBox(const char* title, const char* text);
// True when the process may open windows (a display is set and headless was not forced).
bool DisplayAvailable();
void ForceHeadless(bool headless);
