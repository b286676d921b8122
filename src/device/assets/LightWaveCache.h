#pragma once
// LightWave objects as the player reads them: once per path, kept for the life of the process.
#include <cstddef>
#include <string>

#include "device/assets/LightWaveObject.h"

// The object in the file at path, cached by the name hash of path. A missing file, a file that is not
// an LWO2 object, a damaged one or a polygon tag naming no surface ends the program through
// FatalError ("File not found!", "Wrong file type!", ...) after logging the file and the details.
const LightWaveObject& LoadLightWaveObject(const std::string& path);

size_t CachedLightWaveObjectCount();
