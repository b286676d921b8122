// Bloom of one bright pixel against what a smooth glow must be: its ring averages fall with the
// distance, each ring follows one radial profile, a row beside it has no periodic ripple (a sparse
// tap pattern leaves a comb at the tap spacing), the glow holds intensity x the energy that passed
// the threshold and its standard deviation is a third of the radius. Writes bloom_reference.png
// (the glow at radius 50, saturating at 1/16 of its first ring) into the build folder;
// docs/post/bloom_reference_*.png are copies from before and after the level chain.
#include "PostFixture.h"
#include "common/Pictures.h"

#include <complex>

namespace {
constexpr uint32_t kSize = 512, kCentre = 256;
constexpr float kPi = 3.14159265f;

// The strongest band of the profile's spectrum beyond the first minimum of its main lobe, as a
// share of the total: a smooth glow's spectrum only falls (side lobes of a compact kernel stay a
// few per cent); a comb of taps rebuilds a band at its spacing as high as the main lobe.
float Ripple(const std::vector<double>& profile) {
    const size_t n = profile.size();
    std::vector<double> magnitude(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t x = 0; x < n; ++x) sum += profile[x] * std::polar(1.0, -2.0 * kPi * double(k * x) / double(n));
        magnitude[k] = std::abs(sum);
    }
    size_t k = 1;
    while (k + 1 < n / 2 && magnitude[k + 1] <= magnitude[k]) ++k;
    double worst = 0.0;
    for (; k < n / 2; ++k) worst = std::max(worst, magnitude[k]);
    return float(worst / magnitude[0]);
}
}  // namespace

TEST_F(PostTest, BloomOfOnePixelIsASmoothRadialGlowHoldingItsEnergy) {
    // Grey 1.5 over black with threshold 0.5: 1.0 passes; intensity 2 doubles it.
    const float threshold = 0.5f, intensity = 2.0f, value = 1.5f;
    auto source = Upload(Fill(
                             [&](uint32_t x, uint32_t y) -> std::array<float, 4> {
                                 const float v = x == kCentre && y == kCentre ? value : 0.0f;
                                 return {v, v, v, 1.0f};
                             },
                             kSize, kSize),
                         kSize, kSize);
    auto target = Target(kSize, kSize);
    for (float radius : {12.0f, 50.0f}) {
        SCOPED_TRACE(testing::Message() << "radius " << radius);
        ASSERT_TRUE(manager().RunBloom({threshold, radius, radius, intensity}, *source, *target, Full(kSize, kSize)));
        const Image out = Read(*target);
        auto glow = [&](uint32_t x, uint32_t y) {
            return double(At(out, x, y, 0, kSize)) - (x == kCentre && y == kCentre ? value : 0.0);
        };

        // Ring r holds the pixels whose centres lie r to r + 1 from the bright pixel's centre.
        double energy = 0.0, spreadX = 0.0, spreadY = 0.0;
        constexpr int kRings = 250;
        std::vector<double> ringSum(kRings, 0.0), ringDistance(kRings, 0.0);
        std::vector<int> ringCount(kRings, 0);
        auto distance = [](uint32_t x, uint32_t y) { return std::hypot(double(x) - kCentre, double(y) - kCentre); };
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                energy += glow(x, y);
                spreadX += glow(x, y) * std::pow(double(x) - kCentre, 2.0);
                spreadY += glow(x, y) * std::pow(double(y) - kCentre, 2.0);
                const int r = int(distance(x, y));
                if (r >= kRings) continue;
                ringSum[size_t(r)] += glow(x, y);
                ringDistance[size_t(r)] += distance(x, y);
                ++ringCount[size_t(r)];
            }
        // Energy: intensity x (value - threshold) x one pixel.
        const double expected = intensity * (value - threshold);
        EXPECT_NEAR(energy / expected, 1.0, 0.1) << "glow energy " << energy << " against " << expected;
        // The radius is three standard deviations of the glow in half-resolution texels.
        const double sigmaX = std::sqrt(spreadX / energy) / 2.0, sigmaY = std::sqrt(spreadY / energy) / 2.0;
        EXPECT_NEAR(sigmaX / (radius / 3.0), 1.0, 0.15) << "standard deviation " << sigmaX;
        EXPECT_NEAR(sigmaY / (radius / 3.0), 1.0, 0.15) << "standard deviation " << sigmaY;

        // Ring means fall with the distance (a rise of 2 % is rounding), out to where the glow
        // is a thousandth of its first ring.
        std::vector<double> mean(kRings), at(kRings);
        int rings = 1;
        for (int r = 0; r < kRings; ++r) {
            mean[size_t(r)] = ringSum[size_t(r)] / ringCount[size_t(r)];
            at[size_t(r)] = ringDistance[size_t(r)] / ringCount[size_t(r)];
        }
        double worstRise = 0.0;
        while (rings + 1 < kRings && mean[size_t(rings)] > 1e-3 * mean[1]) {
            worstRise = std::max(worstRise, mean[size_t(rings + 1)] / mean[size_t(rings)] - 1.0);
            ++rings;
        }
        EXPECT_LT(worstRise, 0.02) << "ring means must fall with the distance";

        // Radial symmetry: every pixel from 2 px out against the ring means interpolated (in the
        // logarithm) at its own distance; the root-mean-square deviation of the worst ring.
        std::vector<double> ringDeviation(kRings, 0.0);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const double d = distance(x, y);
                const int r = int(d);
                if (r < 2 || r >= rings) continue;
                const int lower = d < at[size_t(r)] ? r - 1 : r;
                const double t = (d - at[size_t(lower)]) / (at[size_t(lower + 1)] - at[size_t(lower)]);
                const double trend = std::exp(std::log(mean[size_t(lower)]) * (1.0 - t) +
                                              std::log(mean[size_t(lower + 1)]) * t);
                ringDeviation[size_t(r)] += std::pow(glow(x, y) / trend - 1.0, 2.0);
            }
        double worstSpread = 0.0;
        for (int r = 2; r < rings; ++r)
            worstSpread = std::max(worstSpread, std::sqrt(ringDeviation[size_t(r)] / ringCount[size_t(r)]));
        EXPECT_LT(worstSpread, 0.1) << "relative deviation from a radial profile";

        // A row and a column just beside the pixel.
        std::vector<double> row(kSize), column(kSize);
        for (uint32_t i = 0; i < kSize; ++i) {
            row[i] = glow(i, kCentre + 1);
            column[i] = glow(kCentre + 1, i);
        }
        EXPECT_LT(Ripple(row), 0.03) << "periodic ripple along the row";
        EXPECT_LT(Ripple(column), 0.03) << "periodic ripple along the column";
        std::printf("bloom radius %.0f: energy %.3f of expected, sigma %.2f %.2f of radius / 3, ring rise %.3f, radial deviation %.3f, "
                    "ripple row %.3f column %.3f\n",
                    radius, energy / expected, sigmaX * 3.0 / radius, sigmaY * 3.0 / radius, worstRise, worstSpread, Ripple(row), Ripple(column));

        if (radius == 50.0f) {
            std::vector<uint8_t> pixels(size_t(kSize) * kSize * 3);
            for (uint32_t y = 0; y < kSize; ++y)
                for (uint32_t x = 0; x < kSize; ++x)
                    std::fill_n(&pixels[(size_t(y) * kSize + x) * 3], 3, EncodeSrgb8(float(16.0 * glow(x, y) / mean[1])));
            EXPECT_TRUE(WritePicturePng(std::string(QUOLM_BINARY_DIR) + "/bloom_reference.png", kSize, kSize, pixels));
        }
    }
}

TEST_F(PostTest, BloomOverARegionIsFlatForAFlatPictureUpToItsEdges) {
    // Grey 2 over the region (8, 4, 100 x 40), threshold 1: every level of the chain holds 1 over
    // its part of the targets (made larger by a first run over the whole picture), so the result is
    // 2 + 1 x intensity right up to the region's edges, and a far brighter pixel just outside the
    // region adds nothing.
    constexpr uint32_t w = 128, h = 64;
    const Region region{8, 4, 100, 40};
    auto inRegion = [&](uint32_t x, uint32_t y) {
        return int(x) >= region.x && int(x) < region.x + region.width && int(y) >= region.y &&
               int(y) < region.y + region.height;
    };
    auto source = Upload(Fill([&](uint32_t x, uint32_t y) -> std::array<float, 4> {
        const float v = inRegion(x, y) ? 2.0f : x == 7 && y == 20 ? 500.0f : 0.0f;
        return {v, v, v, 1.0f};
    }, w, h), w, h);
    auto target = Target(w, h);
    ASSERT_TRUE(manager().RunBloom({}, *source, *target, Full(w, h)));
    for (float radius : {3.0f, 40.0f}) {
        ASSERT_TRUE(manager().RunBloom({1.0f, radius, radius, 0.5f}, *source, *target, region));
        const Image out = Read(*target);
        int failures = 0;
        for (uint32_t y = 0; y < h && failures < 5; ++y)
            for (uint32_t x = 0; x < w && failures < 5; ++x)
                if (inRegion(x, y) && std::fabs(At(out, x, y, 0, w) - 2.5f) > HalfTolerance(2.5f) + 2e-3f) {
                    ADD_FAILURE() << "radius " << radius << " at " << x << "," << y << ": " << At(out, x, y, 0, w);
                    ++failures;
                }
    }
}
