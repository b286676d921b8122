#pragma once
// Noise that tiles: every lattice repeats after a whole number of cells, so a texture sampled over
// [0, 1) continues across its left/right and top/bottom edges.
#include <array>
#include <cstdint>

class TileNoise {
public:
    explicit TileNoise(uint32_t seed);

    // Gradient noise in about [-1, 1] at (u, v) in texture units, periodX x periodY cells per tile.
    float Gradient(float u, float v, int periodX, int periodY) const;
    // Sum of octaves, each twice the frequency and `gain` times the amplitude of the one before,
    // normalised to about [-1, 1].
    float Fbm(float u, float v, int period, int octaves, float gain = 0.5f) const;
    // The same with different base periods across and down (streaks, fibres).
    float FbmAniso(float u, float v, int periodX, int periodY, int octaves, float gain = 0.5f) const;
    // Gradient noise in 3-D (not tiling), for mesh displacement.
    float Gradient3(float x, float y, float z) const;
    float Fbm3(float x, float y, float z, int octaves, float gain = 0.5f) const;
    // A hash in [0, 1) of an integer lattice point, for per-cell choices.
    float CellValue(int x, int y, int salt = 0) const;

private:
    uint32_t Hash(int x, int y) const { return perm_[(perm_[x & 255] + y) & 255]; }
    uint32_t Hash(int x, int y, int z) const { return perm_[(perm_[(perm_[x & 255] + y) & 255] + z) & 255]; }

    std::array<uint8_t, 256> perm_{};
    std::array<float, 512> gradients_{};    // 256 unit vectors in the plane
    std::array<float, 768> gradients3_{};   // 256 unit vectors in space
};

// Cellular (Worley) distances on a jittered grid of cells x cells that tiles over [0, 1).
struct VoronoiSample {
    float f1 = 0, f2 = 0;  // nearest and second-nearest feature distance, in cell units
    int cellX = 0, cellY = 0;  // the nearest feature's cell (wrapped into the tile)
    float offsetX = 0, offsetY = 0;  // from the nearest feature to the point, in cell units
};

class TileVoronoi {
public:
    TileVoronoi(uint32_t seed, int cells, float jitter);
    VoronoiSample Sample(float u, float v) const;
    int Cells() const { return cells_; }

private:
    int cells_;
    std::array<float, 2 * 64 * 64> features_{};  // feature position inside each cell, [0, 1)^2
};
