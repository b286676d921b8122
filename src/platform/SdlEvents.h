#pragma once
#include "platform/GraphicsContext.h"

struct SDL_Window;

// Takes SDL's pending events until one matters to the player (quit, Escape, a transport key, a
// size change of the window) and returns it; false when the queue holds nothing more. Without a
// window, size changes report 0 x 0.
bool PollSdlEvent(WindowEvent& out, SDL_Window* window);
