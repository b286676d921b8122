#include "app/WindowResize.h"

#include "device/Screen.h"
#include "platform/GraphicsContext.h"

bool ApplyWindowResize(Screen* screen, const WindowEvent& event) {
    if (!screen || event.minimized) return false;
    // A window shrunk to nothing has no picture to hold; keep the targets until it has a size.
    if (event.width <= 0 || event.height <= 0) return false;
    if (event.width == screen->Width() && event.height == screen->Height()) return false;
    screen->Resize(event.width, event.height);
    return true;
}
