#pragma once
// Every generated asset of the sample production, written under one root folder.
#include <string>
#include <vector>

// Paths of the generated files, relative to the root, in the order they are written.
const std::vector<std::string>& GeneratedAssetPaths();

// Writes every asset under root (folders are created). Progress lines go to `log` when given.
// False with the first failure's reason; files already written stay.
bool GenerateAssets(const std::string& root, std::string& error, std::vector<std::string>* log = nullptr);

// The environment cube's sun, matching the production's directional light.
constexpr float kSunAzimuthDegrees = 238.0f;
constexpr float kSunElevationDegrees = 44.0f;
constexpr unsigned kEnvironmentCubeSize = 64;
constexpr int kRecordingFrames = 8;
