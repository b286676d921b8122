#pragma once
// Start-up, main loop and shutdown of the player process.
int RunApplication(int argc, char** argv);

// Set by Escape, by closing the window or when playback ends; the main loop stops after the frame.
bool& QuitFlag();
