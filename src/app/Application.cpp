#include "app/Application.h"

#include "app/Diagnostics.h"

// Placeholder until the window and main loop land: the player starts and ends at once.
int RunApplication(int, char**) { return 0; }
