/*
 * Supplies the fatal-error presenter, installed during static initialisation, and decides that a
 * display exists when DISPLAY or WAYLAND_DISPLAY is non-empty, unless headless was forced.
 */
#include "platform/DebugOutput.h"

#include <SDL.h>

#include <cstdlib>

#include "base/Diagnostics.h"

namespace {
bool g_forceHeadless = false;

const bool kPresenterInstalled = [] {
    SetFatalErrorPresenter(&ShowErrorMessageBox);
    return true;
}();
}  // namespace

void ForceHeadless(bool headless) { g_forceHeadless = headless; }

bool DisplayAvailable() {
    if (g_forceHeadless) return false;
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as absent.
    return (x11 && *x11) || (wayland && *wayland);
}

void ShowErrorMessageBox(const char* title, const char* text) {
    if (!DisplayAvailable()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
