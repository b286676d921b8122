/*
 * Builds seeded lattice noise: the constructor shuffles a 256-entry permutation and fills 256
 * random unit gradients in the plane and 256 in space, and every sampler finds its corner
 * gradients through that permutation. Gradient wraps corner coordinates by the period, so the 2-D
 * noise repeats exactly over [0, 1); Fbm and FbmAniso stack octaves of it with doubled periods,
 * which keeps the repeat. Gradient3 and Fbm3 use unwrapped integer corners and repeat only through
 * the 255 mask in Hash. TileVoronoi jitters one feature point per cell of a wrapped grid, and
 * Sample finds the nearest two among neighbouring cells.
 */
#include "TileNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "AssetRandom.h"

namespace {

// C++ % keeps the sign of the dividend, so -1 % 4 is -1; adding the period turns that into 3. The
// period must be positive.
int Wrap(int value, int period) {
    const int r = value % period;
    return r < 0 ? r + period : r;
}

// The quintic 6t^5 - 15t^4 + 10t^3 runs from 0 to 1 with zero first and second derivatives at both
// ends, so cell borders show no creases; t = 0.5 gives 0.5.
float Fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float Lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// The order of random draws fixes the output for a seed: the whole shuffle first, then for each
// index a 2-D angle, a z and a second angle. Reordering them changes every texture made from an
// existing seed.
TileNoise::TileNoise(uint32_t seed) {
    AssetRandom random(seed);
    for (int i = 0; i < 256; ++i) perm_[size_t(i)] = uint8_t(i);
    // A Fisher–Yates shuffle: each position from the top down swaps with a partner drawn from
    // Below(i + 1).
    for (int i = 255; i > 0; --i) std::swap(perm_[size_t(i)], perm_[random.Below(uint32_t(i) + 1)]);
    for (size_t i = 0; i < 256; ++i) {
        const float angle = random.Uniform() * 2.0f * std::numbers::pi_v<float>;
        gradients_[2 * i] = std::cos(angle);
        gradients_[2 * i + 1] = std::sin(angle);
        // Uniform on the sphere: z uniform in [-1, 1], angle uniform.
        const float z = random.Range(-1.0f, 1.0f);
        const float around = random.Uniform() * 2.0f * std::numbers::pi_v<float>;
        // The max keeps sqrt from seeing a value rounded just below zero when z is at ±1.
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        gradients3_[3 * i] = r * std::cos(around);
        gradients3_[3 * i + 1] = r * std::sin(around);
        gradients3_[3 * i + 2] = z;
    }
}

// With u = 0.3 and periodX = 4, x is 1.2, so the cell is 1 and dx is 0.2. Corners are wrapped by
// the period, so the right corner of the last cell hashes like corner 0 and the tile's edges meet.
// Each corner gives the dot product of its gradient with the offset to the point, and the four are
// blended with faded weights.
float TileNoise::Gradient(float u, float v, int periodX, int periodY) const {
    const float x = u * float(periodX), y = v * float(periodY);
    const float fx = std::floor(x), fy = std::floor(y);
    const int x0 = int(fx), y0 = int(fy);
    const float dx = x - fx, dy = y - fy;
    auto corner = [&](int ox, int oy) {
        const uint32_t h = Hash(Wrap(x0 + ox, periodX), Wrap(y0 + oy, periodY));
        return gradients_[2 * h] * (dx - float(ox)) + gradients_[2 * h + 1] * (dy - float(oy));
    };
    const float sx = Fade(dx), sy = Fade(dy);
    // Scaled so that the extremes come near +-1.
    return 1.41f * Lerp(Lerp(corner(0, 0), corner(1, 0), sx), Lerp(corner(0, 1), corner(1, 1), sx), sy);
}

float TileNoise::Fbm(float u, float v, int period, int octaves, float gain) const {
    return FbmAniso(u, v, period, period, octaves, gain);
}

float TileNoise::FbmAniso(float u, float v, int periodX, int periodY, int octaves, float gain) const {
    float sum = 0, amplitude = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        // Each octave is shifted so that their lattices do not line up at the origin.
        sum += amplitude * Gradient(u + 0.137f * float(o), v + 0.291f * float(o), periodX << o, periodY << o);
        total += amplitude;
        amplitude *= gain;
    }
    return sum / total;
}

// The same scheme with eight corners and a trilinear blend. Corners are hashed through the 255
// mask, so the pattern repeats every 256 units along each axis; negative coordinates mask to the
// same range.
float TileNoise::Gradient3(float x, float y, float z) const {
    const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int x0 = int(fx), y0 = int(fy), z0 = int(fz);
    const float dx = x - fx, dy = y - fy, dz = z - fz;
    auto corner = [&](int ox, int oy, int oz) {
        const uint32_t h = Hash(x0 + ox, y0 + oy, z0 + oz);
        return gradients3_[3 * h] * (dx - float(ox)) + gradients3_[3 * h + 1] * (dy - float(oy)) +
               gradients3_[3 * h + 2] * (dz - float(oz));
    };
    const float sx = Fade(dx), sy = Fade(dy), sz = Fade(dz);
    const float a = Lerp(Lerp(corner(0, 0, 0), corner(1, 0, 0), sx), Lerp(corner(0, 1, 0), corner(1, 1, 0), sx), sy);
    const float b = Lerp(Lerp(corner(0, 0, 1), corner(1, 0, 1), sx), Lerp(corner(0, 1, 1), corner(1, 1, 1), sx), sy);
    return 1.5f * Lerp(a, b, sz);
}

// The scale doubles each octave, and only x gets a per-octave offset, so that octave lattices do
// not line up.
float TileNoise::Fbm3(float x, float y, float z, int octaves, float gain) const {
    float sum = 0, amplitude = 1, total = 0, scale = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * Gradient3(x * scale + 0.37f * float(o), y * scale, z * scale);
        total += amplitude;
        amplitude *= gain;
        scale *= 2.0f;
    }
    return sum / total;
}

// h is one permutation entry and g a second one picked by h and the cell, so the value is h/256
// plus a finer g/65536 and always stays below 1; h = 128, g = 64 gives (128 + 0.25)/256, about
// 0.501. The salt, times 101, is added before the lookup, so different salts give unrelated values
// for the same cell.
float TileNoise::CellValue(int x, int y, int salt) const {
    const uint32_t h = perm_[(Hash(x, y) + uint32_t(salt) * 101u) & 255];
    const uint32_t g = perm_[(h + uint32_t(x) * 7u + uint32_t(y) * 13u) & 255];
    return (float(h) + float(g) / 256.0f) / 256.0f;
}

// The cell count is clamped to [1, 64] to fit the 64 x 64 features_ array. Jitter scales each
// feature's offset from its cell centre: 0 puts every feature at 0.5, 1 spreads them over the
// whole cell.
TileVoronoi::TileVoronoi(uint32_t seed, int cells, float jitter) : cells_(std::clamp(cells, 1, 64)) {
    AssetRandom random(seed);
    for (int i = 0; i < cells_ * cells_; ++i) {
        features_[size_t(2 * i)] = 0.5f + jitter * (random.Uniform() - 0.5f);
        features_[size_t(2 * i + 1)] = 0.5f + jitter * (random.Uniform() - 0.5f);
    }
}

// The point is scaled to cell units and the 5 x 5 block of cells around its own is searched.
// Indices are wrapped for the lookup, while gx and gy stay unwrapped, so for u near 1 the feature
// of wrapped cell 0 is measured at gx = cells_, just across the edge, not back at the tile's
// start.
VoronoiSample TileVoronoi::Sample(float u, float v) const {
    const float x = u * float(cells_), y = v * float(cells_);
    const int cx = int(std::floor(x)), cy = int(std::floor(y));
    VoronoiSample s;
    s.f1 = s.f2 = 1e9f;
    for (int oy = -2; oy <= 2; ++oy)
        for (int ox = -2; ox <= 2; ++ox) {
            const int gx = cx + ox, gy = cy + oy;
            const int wx = Wrap(gx, cells_), wy = Wrap(gy, cells_);
            const size_t i = size_t(wy * cells_ + wx);
            const float px = float(gx) + features_[2 * i], py = float(gy) + features_[2 * i + 1];
            const float d = std::sqrt((x - px) * (x - px) + (y - py) * (y - py));
            // A new nearest pushes the old nearest down to second, which keeps f1 <= f2.
            if (d < s.f1) {
                s.f2 = s.f1;
                s.f1 = d;
                s.cellX = wx;
                s.cellY = wy;
                s.offsetX = x - px;
                s.offsetY = y - py;
            } else if (d < s.f2) {
                s.f2 = d;
            }
        }
    return s;
}
