#pragma once
// Reads LightWave object files. The reading functions never end the program: the player's loader
// (LightWaveCache.h) turns their failures into fatal errors, tools and tests inspect them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "device/assets/LightWaveObject.h"

struct LightWaveReadError {
    // The user-facing text: "File not found!", "Wrong file type!", "Surface not found!" or
    // "Damaged LightWave file".
    std::string message;
    std::string detail;  // what exactly was wrong, for the log
};

// Parses a whole file held in memory and computes the polygon and vertex normals.
bool ParseLightWaveObject(const uint8_t* data, size_t size, LightWaveObject& object, LightWaveReadError& error);

// Reads the file at path and parses it.
bool ReadLightWaveObject(const std::string& path, LightWaveObject& object, LightWaveReadError& error);
