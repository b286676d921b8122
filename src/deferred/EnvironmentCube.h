#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/Matrix4.h"

// HDR environment cubes for image-based lighting: radiance from an analytic sky or an
// equirectangular image, prefiltered per mip level for the roughness "imageLighting" reads there
// (level m of M: roughness m / (M - 1)).

struct Rgb {
    float r = 0.0f, g = 0.0f, b = 0.0f;
};

// Radiance arriving from a (unit) direction.
using RadianceFunction = std::function<Rgb(const Vector3& direction)>;

// A clear sky (Preetham, Shirley and Smits 1999, turbidity 3) with the sun at the given azimuth
// (degrees from +Z towards +X) and elevation (degrees above the horizon), scaled so the zenith
// has a luminance near 0.5, with a sun disc and a dim ground below the horizon.
RadianceFunction AnalyticSky(float azimuthDegrees, float elevationDegrees);

// Bilinear lookup in a linear RGB equirectangular image (rows top to bottom, u = 0 at -Z turning
// towards +X, v = 0 at +Y).
RadianceFunction EquirectangularImage(uint32_t width, uint32_t height, std::vector<float> rgb);

// Direction through (u, v) in [0, 1]^2 of cube face 0-5 (+X, -X, +Y, -Y, +Z, -Z), Direct3D's layout
// (v down the face).
Vector3 CubeFaceDirection(int face, float u, float v);

struct CubeImage {
    uint32_t size = 0;  // edge of level 0
    // levels[m][face] = RGBA floats of (size >> m)^2 texels, rows top to bottom.
    std::vector<std::vector<std::vector<float>>> levels;
};

// Level 0 holds the radiance (2 x 2 samples per texel); each further level the GGX-prefiltered
// radiance for roughness m / (M - 1), importance-sampled with sampleCount samples, each read from
// the box-filtered chain of level 0 at the level its sample's solid angle covers (so bright, small
// sources do not turn into fireflies). size is rounded down to a power of two, at least 4.
CubeImage BuildPrefilteredCube(const RadianceFunction& radiance, uint32_t size, uint32_t sampleCount = 128);

// A DDS file (extended header, R16G16B16A16_FLOAT, cube, full mip chain) of the cube.
std::vector<uint8_t> EncodeCubeDds(const CubeImage& cube);
