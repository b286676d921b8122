#pragma once
// Seeded random numbers for the asset generators. The standard distributions are left alone on
// purpose: their output is up to the library, and the committed assets must come out the same
// bytes on every build.
#include <cstdint>
#include <random>

class AssetRandom {
public:
    explicit AssetRandom(uint32_t seed) : engine_(seed) {}

    uint32_t Bits() { return static_cast<uint32_t>(engine_()); }
    // [0, 1) from the top 24 bits, exactly representable as a float.
    float Uniform() { return static_cast<float>(Bits() >> 8) * (1.0f / 16777216.0f); }
    float Range(float low, float high) { return low + (high - low) * Uniform(); }
    // 0 .. count - 1 by multiply-shift (count well below 2^32).
    uint32_t Below(uint32_t count) { return static_cast<uint32_t>((uint64_t(Bits()) * count) >> 32); }

private:
    std::mt19937 engine_;
};
