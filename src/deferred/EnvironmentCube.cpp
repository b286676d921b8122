/*
 * Builds environment lighting on the CPU as a floating-point cube map. A radiance function, either
 * an analytic sky with sun disc and ground or a bilinear read of an equirectangular RGB image, is
 * sampled into level 0, and each finer level is box-filtered down to 1x1. Each further mip level
 * is then prefiltered for one roughness by GGX importance sampling, which reads the box-filtered
 * chain trilinearly. DirectionToFace and CubeFaceDirection are inverse mappings between directions
 * and face coordinates, and they keep sampling and writing consistent. EncodeCubeDds writes the
 * result as a half-float cube DDS with a DX10 header.
 */
#include "deferred/EnvironmentCube.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "deferred/PbrReference.h"
#include "base/HalfFloat.h"

namespace {

constexpr float kDegrees = pbr::kPi / 180.0f;

// Perez-style distribution: cosTheta is floored at 0.01 so b / cosTheta stays finite at the
// horizon, where 0 would give b / 0.
struct Perez {
    float a, b, c, d, e;
    float operator()(float cosTheta, float gamma) const {
        const float cosGamma = std::cos(gamma);
        return (1.0f + a * std::exp(b / std::max(cosTheta, 0.01f))) *
               (1.0f + c * std::exp(d * gamma) + e * cosGamma * cosGamma);
    }
};

// Converts CIE xyY through XYZ to linear RGB with the sRGB primaries' matrix. y is floored at 1e-4
// to avoid dividing by zero, and negative, out-of-gamut channels become 0.
Rgb XyYToLinearRgb(float x, float y, float luminance) {
    y = std::max(y, 1e-4f);
    const float X = x / y * luminance, Y = luminance, Z = (1.0f - x - y) / y * luminance;
    return {std::max(0.0f, 3.2406f * X - 1.5372f * Y - 0.4986f * Z),
            std::max(0.0f, -0.9689f * X + 1.8758f * Y + 0.0415f * Z),
            std::max(0.0f, 0.0557f * X - 0.2040f * Y + 1.0570f * Z)};
}

// The dot product is clamped before acos so that rounding just past ±1 cannot produce NaN.
float Angle(const Vector3& a, const Vector3& b) { return std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f)); }

Rgb Scale(const Rgb& c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb Mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Texel (x, y) of a face at a level, clamped to the face.
const float* Texel(const CubeImage& cube, const std::vector<std::vector<std::vector<float>>>& levels, int level,
                   int face, int x, int y) {
    // Level size halves per level but never drops below 1; a 64 edge gives 8 at level 3. Clamping
    // stays inside the same face, so reads at a seam repeat the edge texel rather than crossing to
    // a neighbour face.
    const int size = int(std::max(cube.size >> level, 1u));
    x = std::clamp(x, 0, size - 1);
    y = std::clamp(y, 0, size - 1);
    return &levels[size_t(level)][size_t(face)][(size_t(y) * size_t(size) + size_t(x)) * 4];
}

// The largest absolute component picks the face in the order +X, -X, +Y, -Y, +Z, -Z, and ties go
// to X, then Y. The other two components are divided by it and mapped to [0, 1]. This inverts
// CubeFaceDirection; for example, face 0's {1, -t, -s} comes back as s and t.
void DirectionToFace(const Vector3& d, int& face, float& u, float& v) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    float s, t, m;
    if (ax >= ay && ax >= az) {
        m = ax;
        face = d.x > 0 ? 0 : 1;
        s = d.x > 0 ? -d.z : d.z;
        t = -d.y;
    } else if (ay >= az) {
        m = ay;
        face = d.y > 0 ? 2 : 3;
        s = d.x;
        t = d.y > 0 ? d.z : -d.z;
    } else {
        m = az;
        face = d.z > 0 ? 4 : 5;
        s = d.z > 0 ? d.x : -d.x;
        t = -d.y;
    }
    // The floor only guards a zero direction against division by zero.
    m = std::max(m, 1e-12f);
    u = 0.5f * (s / m + 1.0f);
    v = 0.5f * (t / m + 1.0f);
}

Rgb Bilinear(const CubeImage& cube, const std::vector<std::vector<std::vector<float>>>& levels, int level,
             const Vector3& d) {
    int face;
    float u, v;
    DirectionToFace(d, face, u, v);
    const int size = int(std::max(cube.size >> level, 1u));
    // Texel centres sit at half-integers. With size 4 and u 0.5, fx is 1.5, so x0 is 1, tx is 0.5,
    // and texels 1 and 2 are averaged equally.
    const float fx = u * float(size) - 0.5f, fy = v * float(size) - 0.5f;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float tx = fx - float(x0), ty = fy - float(y0);
    Rgb out;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const float w = (i ? tx : 1.0f - tx) * (j ? ty : 1.0f - ty);
            const float* p = Texel(cube, levels, level, face, x0 + i, y0 + j);
            out.r += p[0] * w;
            out.g += p[1] * w;
            out.b += p[2] * w;
        }
    return out;
}

Rgb Trilinear(const CubeImage& cube, const std::vector<std::vector<std::vector<float>>>& levels, float lod,
              const Vector3& d) {
    // lod is clamped to the available levels. For lod 2.3, level 2 gets weight 0.7 and level 3
    // gets 0.3. At the last level both reads hit the same level.
    const int last = int(levels.size()) - 1;
    lod = std::clamp(lod, 0.0f, float(last));
    const int l0 = int(std::floor(lod));
    const int l1 = std::min(l0 + 1, last);
    return Mix(Bilinear(cube, levels, l0, d), Bilinear(cube, levels, l1, d), lod - float(l0));
}

}  // namespace

RadianceFunction AnalyticSky(float azimuthDegrees, float elevationDegrees) {
    // Elevation is clamped to -10..90 degrees. Azimuth 0 points the sun along +Z and 90 along +X,
    // and y is up.
    const float elevation = std::clamp(elevationDegrees, -10.0f, 90.0f) * kDegrees;
    const float azimuth = azimuthDegrees * kDegrees;
    const Vector3 sun{std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                      std::cos(elevation) * std::cos(azimuth)};
    // The model holds for the sun above the horizon; below it the sky keeps the horizon's form.
    const float thetaS = std::min(pbr::kPi / 2.0f - std::max(elevation, 0.01f), 1.5607f);
    const float T = 3.0f;
    const Perez luminance{0.1787f * T - 1.4630f, -0.3554f * T + 0.4275f, -0.0227f * T + 5.3251f,
                          0.1206f * T - 2.5771f, -0.0670f * T + 0.3703f};
    const Perez chromaX{-0.0193f * T - 0.2592f, -0.0665f * T + 0.0008f, -0.0004f * T + 0.2125f,
                        -0.0641f * T - 0.8989f, -0.0033f * T + 0.0452f};
    const Perez chromaY{-0.0167f * T - 0.2608f, -0.0950f * T + 0.0092f, -0.0079f * T + 0.2102f,
                        -0.0441f * T - 1.6537f, -0.0109f * T + 0.0529f};
    // The zenith chromaticity comes from cubic polynomials in the sun's zenith angle, mixed by T.
    const float t3 = thetaS * thetaS * thetaS, t2 = thetaS * thetaS;
    const float zenithX = (0.00166f * t3 - 0.00375f * t2 + 0.00209f * thetaS) * T * T +
                          (-0.02903f * t3 + 0.06377f * t2 - 0.03202f * thetaS + 0.00394f) * T +
                          (0.11693f * t3 - 0.21196f * t2 + 0.06052f * thetaS + 0.25886f);
    const float zenithY = (0.00275f * t3 - 0.00610f * t2 + 0.00317f * thetaS) * T * T +
                          (-0.04214f * t3 + 0.08970f * t2 - 0.04153f * thetaS + 0.00516f) * T +
                          (0.15346f * t3 - 0.26756f * t2 + 0.06670f * thetaS + 0.26688f);
    const float cosS = std::cos(thetaS);
    // Each channel is divided by its own value at the zenith, where cosTheta is 1 and gamma equals
    // thetaS. The zenith therefore gets luminance 0.5 and chromaticity zenithX, zenithY.
    const float normLum = luminance(1.0f, thetaS), normX = chromaX(1.0f, thetaS), normY = chromaY(1.0f, thetaS);
    // Sunlight reddens near the horizon.
    const float high = std::clamp(std::sin(elevation) * 3.0f, 0.0f, 1.0f);
    const Rgb sunColor = Mix(Rgb{1.0f, 0.55f, 0.3f}, Rgb{1.0f, 0.93f, 0.85f}, high);
    const float sunRadius = 1.5f * kDegrees;
    (void)cosS;

    auto skyAt = [=](const Vector3& d) {
        const float cosTheta = std::max(d.y, 0.01f);
        const float gamma = Angle(d, sun);
        const float Y = 0.5f * luminance(cosTheta, gamma) / normLum;
        const float x = zenithX * chromaX(cosTheta, gamma) / normX;
        const float y = zenithY * chromaY(cosTheta, gamma) / normY;
        return XyYToLinearRgb(x, y, std::max(Y, 0.0f));
    };

    return [=](const Vector3& direction) {
        const Vector3 d = Normalize(direction);
        if (d.y < 0.0f) {
            // Ground: a dim, slightly warm reflection of the horizon, darker straight down.
            const Vector3 horizon = Normalize(Vector3{d.x, 0.0f, d.z});
            // Straight down gives a horizon vector of zero length, so +Z stands in. fade is 1 at
            // the horizon, which mixes the ground halfway with the horizon colour. Straight down,
            // fade is exp(-4), about 0.018, so almost pure ground. lit runs from 0.3 with the sun
            // at or below the horizon to 1.0 at the zenith.
            const Rgb h = skyAt(Length(horizon) > 0.0f ? horizon : Vector3{0, 0, 1});
            const float fade = std::exp(d.y * 4.0f);
            const Rgb ground{0.30f, 0.27f, 0.24f};
            const float lit = 0.3f + 0.7f * std::max(std::sin(elevation), 0.0f);
            return Mix(Scale(ground, 0.6f * lit), Scale(h, 0.5f), fade * 0.5f);
        }
        Rgb c = skyAt(d);
        const float gamma = Angle(d, sun);
        // Within 1.5 sun radii, 2.25 degrees, the sky blends toward 40 times the sun colour. The
        // ramp goes from 0 at 2.25 degrees to full at 1.5 degrees. The disc is dropped once the
        // sun is more than 0.02 radians below the horizon.
        if (gamma < sunRadius * 1.5f && elevation > -0.02f) {
            const float edge = std::clamp((sunRadius * 1.5f - gamma) / (sunRadius * 0.5f), 0.0f, 1.0f);
            c = Mix(c, Scale(sunColor, 40.0f), edge);
        }
        return c;
    };
}

// rgb is row-major with three floats per texel and is moved into the closure. An empty size
// returns black rather than reading it.
RadianceFunction EquirectangularImage(uint32_t width, uint32_t height, std::vector<float> rgb) {
    return [width, height, rgb = std::move(rgb)](const Vector3& direction) {
        if (width == 0 || height == 0) return Rgb{};
        const Vector3 d = Normalize(direction);
        // -Z maps to the centre column and +X to u 0.75. v is 0 straight up and 1 straight down.
        const float u = std::atan2(d.x, -d.z) / (2.0f * pbr::kPi) + 0.5f;
        const float v = std::acos(std::clamp(d.y, -1.0f, 1.0f)) / pbr::kPi;
        const float fx = u * float(width) - 0.5f, fy = v * float(height) - 0.5f;
        const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
        const float tx = fx - float(x0), ty = fy - float(y0);
        Rgb out;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                // Columns wrap around; the double modulo turns -1 into width - 1. Rows clamp at
                // the poles. Negative texel values count as 0.
                const int x = ((x0 + i) % int(width) + int(width)) % int(width);
                const int y = std::clamp(y0 + j, 0, int(height) - 1);
                const float w = (i ? tx : 1.0f - tx) * (j ? ty : 1.0f - ty);
                const float* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
                out.r += std::max(p[0], 0.0f) * w;
                out.g += std::max(p[1], 0.0f) * w;
                out.b += std::max(p[2], 0.0f) * w;
            }
        return out;
    };
}

Vector3 CubeFaceDirection(int face, float u, float v) {
    // u and v in [0, 1] become s and t in [-1, 1] across the face. The result is normalised, so
    // corners do not come out longer.
    const float s = 2.0f * u - 1.0f, t = 2.0f * v - 1.0f;
    Vector3 d;
    switch (face) {
        case 0: d = {1.0f, -t, -s}; break;
        case 1: d = {-1.0f, -t, s}; break;
        case 2: d = {s, 1.0f, t}; break;
        case 3: d = {s, -1.0f, -t}; break;
        case 4: d = {s, -t, 1.0f}; break;
        default: d = {-s, -t, -1.0f}; break;
    }
    return Normalize(d);
}

CubeImage BuildPrefilteredCube(const RadianceFunction& radiance, uint32_t size, uint32_t sampleCount) {
    // The edge is the largest power of two not above max(size, 4), capped at 4096: 100 gives 64, 3
    // gives 4, and 5000 gives 4096. The level count runs down to 1x1, so edge 64 gives 7 levels.
    uint32_t edge = 4;
    while (edge * 2 <= std::max(size, 4u) && edge < 4096) edge *= 2;
    CubeImage cube;
    cube.size = edge;
    uint32_t levelCount = 1;
    while ((edge >> (levelCount - 1)) > 1) ++levelCount;

    // Level 0 and its box-filtered chain: the source the prefilter reads.
    std::vector<std::vector<std::vector<float>>> source(levelCount);
    for (uint32_t level = 0; level < levelCount; ++level) {
        const uint32_t n = std::max(edge >> level, 1u);
        source[level].assign(6, std::vector<float>(size_t(n) * n * 4, 0.0f));
        for (int face = 0; face < 6; ++face) {
            std::vector<float>& texels = source[level][size_t(face)];
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    float* out = &texels[(size_t(y) * n + x) * 4];
                    out[3] = 1.0f;
                    // Level 0 averages four radiance samples per texel, at quarter offsets inside
                    // it. Each higher level averages the 2x2 block above it, at index 2x, 2y in
                    // the level of edge m = 2n. This is exact because the edge is a power of two.
                    if (level == 0) {
                        Rgb sum;
                        for (int j = 0; j < 2; ++j)
                            for (int i = 0; i < 2; ++i) {
                                const Rgb c = radiance(CubeFaceDirection(face, (float(x) + 0.25f + 0.5f * float(i)) / float(n),
                                                                         (float(y) + 0.25f + 0.5f * float(j)) / float(n)));
                                sum.r += c.r, sum.g += c.g, sum.b += c.b;
                            }
                        out[0] = sum.r * 0.25f, out[1] = sum.g * 0.25f, out[2] = sum.b * 0.25f;
                    } else {
                        const uint32_t m = n * 2;
                        const std::vector<float>& above = source[level - 1][size_t(face)];
                        for (int c = 0; c < 3; ++c)
                            out[c] = 0.25f * (above[((2 * y) * m + 2 * x) * 4 + c] + above[((2 * y) * m + 2 * x + 1) * 4 + c] +
                                              above[((2 * y + 1) * m + 2 * x) * 4 + c] +
                                              above[((2 * y + 1) * m + 2 * x + 1) * 4 + c]);
                    }
                }
        }
    }

    cube.levels.resize(levelCount);
    // Level 0 is copied unfiltered, standing for roughness 0. Level L uses roughness L /
    // (levelCount - 1), so the last level is fully rough.
    cube.levels[0] = source[0];
    // Every texel is given the same share of the sphere, 4π over 6·edge², ignoring how texels
    // shrink toward face corners.
    const float texelSolidAngle = 4.0f * pbr::kPi / (6.0f * float(edge) * float(edge));
    for (uint32_t level = 1; level < levelCount; ++level) {
        const uint32_t n = std::max(edge >> level, 1u);
        const float roughness = float(level) / float(levelCount - 1);
        const float alpha = pbr::RoughnessToAlpha(roughness);
        cube.levels[level].assign(6, std::vector<float>(size_t(n) * n * 4, 0.0f));
        for (int face = 0; face < 6; ++face)
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    const Vector3 N = CubeFaceDirection(face, (float(x) + 0.5f) / float(n), (float(y) + 0.5f) / float(n));
                    // The helper axis switches near the poles so the cross product cannot
                    // degenerate.
                    const Vector3 up = std::fabs(N.y) < 0.999f ? Vector3{0, 1, 0} : Vector3{1, 0, 0};
                    const Vector3 tx = Normalize(Cross(up, N));
                    const Vector3 ty = Cross(N, tx);
                    Rgb sum;
                    float weight = 0.0f;
                    for (uint32_t i = 0; i < sampleCount; ++i) {
                        const auto xi = pbr::Hammersley(i, sampleCount);
                        const Vector3 h = pbr::ImportanceSampleGGX(xi[0], xi[1], alpha);
                        const Vector3 H = tx * h.x + ty * h.y + N * h.z;
                        // The view is the normal (N = V = R), so N.H = V.H.
                        const float NdotH = h.z;
                        const Vector3 L = H * (2.0f * NdotH) - N;
                        const float NdotL = Dot(N, L);
                        if (NdotL <= 0.0f) continue;
                        // The GGX pdf over reflected directions is D·NdotH / (4·VdotH), and
                        // because N equals V, this is D / 4.
                        const float pdf = pbr::DistributionGGX(NdotH, alpha) * 0.25f;
                        const float sampleSolidAngle = 1.0f / (float(sampleCount) * std::max(pdf, 1e-8f));
                        // Solid angle grows with the square of the texel edge, hence 0.5·log2 of
                        // the ratio, plus a bias of one level. A sample covering 4 texels' worth
                        // gives lod 2.
                        const float lod = 0.5f * std::log2(sampleSolidAngle / texelSolidAngle) + 1.0f;
                        // Samples read the box-filtered source chain, not levels already
                        // prefiltered here, so roughness does not compound across levels.
                        const Rgb c = Trilinear(cube, source, lod, L);
                        sum.r += c.r * NdotL, sum.g += c.g * NdotL, sum.b += c.b * NdotL;
                        weight += NdotL;
                    }
                    float* out = &cube.levels[level][size_t(face)][(size_t(y) * n + x) * 4];
                    // If every sample is rejected, or sampleCount is 0, the weight stays 0 and the
                    // texel is written black with alpha 1.
                    const float inv = weight > 0.0f ? 1.0f / weight : 0.0f;
                    out[0] = sum.r * inv, out[1] = sum.g * inv, out[2] = sum.b * inv, out[3] = 1.0f;
                }
    }
    return cube;
}

std::vector<uint8_t> EncodeCubeDds(const CubeImage& cube) {
    const uint32_t levels = uint32_t(cube.levels.size());
    std::vector<uint8_t> out;
    // Writes each word little-endian, low byte first.
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(0x20534444);  // "DDS "
    put32(124);
    put32(0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, height, width, pitch, pixel format, mips
    put32(cube.size);
    put32(cube.size);
    // Pitch for level 0 is 8 bytes per texel, four 16-bit channels; an edge of 64 gives 512.
    put32(cube.size * 8);  // row pitch of level 0
    put32(0);
    put32(levels);
    // Eleven reserved words fill the 124-byte header.
    for (int i = 0; i < 11; ++i) put32(0);
    put32(32);                 // pixel format size
    put32(0x4);                // four-character code
    put32(0x30315844);         // "DX10"
    for (int i = 0; i < 5; ++i) put32(0);
    put32(0x1000 | 0x8 | 0x400000);  // texture, complex, mip map
    put32(0x200 | 0xFC00);           // cube map with all six faces
    put32(0);
    put32(0);
    put32(0);
    put32(10);      // DXGI_FORMAT_R16G16B16A16_FLOAT
    put32(3);       // two-dimensional
    put32(0x4);     // cube
    put32(1);       // one cube
    put32(0);
    // Data is ordered face by face, each face with its whole mip chain. Values are clamped to [0,
    // 65504], the largest finite half float, before conversion, and each half is written low byte
    // first.
    for (int face = 0; face < 6; ++face)
        for (uint32_t level = 0; level < levels; ++level)
            for (float value : cube.levels[level][size_t(face)]) {
                const uint16_t h = HalfFromFloat(std::min(std::max(value, 0.0f), 65504.0f));
                out.push_back(uint8_t(h & 0xFF));
                out.push_back(uint8_t(h >> 8));
            }
    return out;
}
