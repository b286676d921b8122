#pragma once
// Platform services used by diagnostics: the fatal-error box (installed as the diagnostics'
// presenter when the program starts) and whether a display may be used.

// Shows a modal error box when a display exists; does nothing headless.
void ShowErrorMessageBox(const char* title, const char* text);
// True when the process may open windows (a display is set and headless was not forced).
bool DisplayAvailable();
void ForceHeadless(bool headless);
