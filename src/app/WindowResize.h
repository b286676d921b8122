#pragma once

class Screen;
struct WindowEvent;

// The window's size rule: nothing happens without a Screen, while minimised, for a size that is
// unusable, or when the size did not change; otherwise the Screen is resized. True when it was.
bool ApplyWindowResize(Screen* screen, const WindowEvent& event);
