#pragma once
// Whole-file reads for the texture, mesh and LightWave loaders.
#include <cstdint>
#include <string>
#include <vector>

// Reads a regular file completely. Fails (with a reason) for a missing, unreadable or non-regular
// file and for one larger than maxBytes.
bool ReadAssetFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   uint64_t maxBytes = uint64_t(5) << 30);
