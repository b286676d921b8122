#pragma once
struct ConfigSettings;

// Start-up, main loop and shutdown of the player process.
int RunApplication(int argc, char** argv);

// Set by Escape, by closing the window or when playback ends; the main loop stops after the frame.
bool& QuitFlag();

// The process-wide part of start-up (graphics context, Screen, binary shader mode and the shared
// passes) and its teardown, also used by tools that render as the player does.
void StartUpEngine(const ConfigSettings& config);
void ShutDownEngine();
