#pragma once

// Start-up, main loop and shutdown of the player process.
int RunApplication(int argc, char** argv);
