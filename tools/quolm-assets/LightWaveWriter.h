#pragma once
// Writes LightWave "LWO2" objects: one layer of points and polygons with a texture map, polygon
// surface tags and simple surfaces.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LightWaveSurfaceSpec {
    std::string name;
    std::array<float, 3> colour{1, 1, 1};
    float diffuse = 1.0f;
    float luminosity = 0.0f;  // self-illumination, 1 = glowing
    float specular = 0.0f;
    float smoothingAngle = 0.0f;  // radians
};

struct LightWavePolygonSpec {
    std::vector<uint32_t> points;  // clockwise seen from the front, as LightWave orders them
    uint16_t surface = 0;          // index into the surfaces
    // A normal for every corner, written as an explicit vertex normal map; empty to leave the
    // normals to the reader's smoothing.
    std::vector<std::array<float, 3>> cornerNormals;
    // Texture coordinates of this polygon's corners where they differ from the points' own (a
    // seam); empty when the points' coordinates hold.
    std::vector<std::array<float, 2>> cornerUVs;
};

struct LightWaveMeshSpec {
    std::string layerName;
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> pointUVs;  // one per point, v up
    std::vector<LightWavePolygonSpec> polygons;
    std::vector<LightWaveSurfaceSpec> surfaces;
};

std::vector<uint8_t> EncodeLightWaveObject(const LightWaveMeshSpec& mesh);

// A bevelled stone slab standing on the origin with a recessed band round it ("Stone" and the
// glowing "Band"), faceted: every corner carries its face's normal explicitly.
LightWaveMeshSpec MakeMonolith();
