/*
 * Drains SDL's event queue until it reaches a quit request, Escape, a key TransportKey maps, or a
 * size or minimise change of the window. It returns that one event as a WindowEvent and drops
 * every event skipped on the way. Each call yields at most one event, so callers loop until it
 * returns false.
 */
#include "platform/SdlEvents.h"

#include <SDL.h>

namespace {

// Writes key only when it returns true. SDL keycodes for letters are the same with or without
// Shift, so SDLK_l and SDLK_o match both.
bool TransportKey(SDL_Keycode code, WindowKey& key) {
    switch (code) {
        case SDLK_SPACE: key = WindowKey::Space; return true;
        case SDLK_LEFT: key = WindowKey::Left; return true;
        case SDLK_RIGHT: key = WindowKey::Right; return true;
        case SDLK_HOME: key = WindowKey::Home; return true;
        case SDLK_PERIOD: key = WindowKey::Period; return true;
        case SDLK_LEFTBRACKET: key = WindowKey::BracketLeft; return true;
        case SDLK_RIGHTBRACKET: key = WindowKey::BracketRight; return true;
        case SDLK_l: key = WindowKey::L; return true;
        case SDLK_o: key = WindowKey::O; return true;
        default: return false;
    }
}

}  // namespace

bool PollSdlEvent(WindowEvent& out, SDL_Window* window) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_QUIT:
                out = WindowEvent{WindowEvent::Type::Quit};
                return true;
            case SDL_KEYDOWN: {
                if (event.key.keysym.sym == SDLK_ESCAPE) {
                    out = WindowEvent{WindowEvent::Type::Escape};
                    return true;
                }
                WindowKey key;
                // Keys without a mapping break out of the switch, and the loop takes the next
                // event instead of returning.
                if (!TransportKey(event.key.keysym.sym, key)) break;
                out = WindowEvent{WindowEvent::Type::Key};
                out.key = key;
                // KMOD_SHIFT covers both the left and right Shift keys.
                out.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
                return true;
            }
            case SDL_WINDOWEVENT:
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    out = WindowEvent{WindowEvent::Type::Quit};
                    return true;
                }
                // Minimising also reports Resized. The minimized flag, read from the window flags,
                // lets the receiver tell a hidden window from a real size change.
                if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                    event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                    out = WindowEvent{WindowEvent::Type::Resized};
                    if (window) {
                        // This is the drawable size in pixels, which can differ from the window
                        // size on high-density displays.
                        SDL_GL_GetDrawableSize(window, &out.width, &out.height);
                        out.minimized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
                    }
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return false;
}
