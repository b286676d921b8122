#pragma once
// In-memory model of a LightWave object file (IFF "FORM" of type "LWO2").
#include <cstdint>
#include <string>
#include <vector>

struct LightWavePoint {
    float position[3] = {0, 0, 0};
    float uv[2] = {0, 0};  // the first "TXUV" vertex map's value (LightWave's v points up)
    std::vector<uint32_t> polygons;  // polygons of the layer that use this point, ascending, each once
};

struct LightWavePolygonVertex {
    uint32_t point = 0;
    float normal[3] = {0, 0, 0};  // smoothed sum of polygon normals (not normalised) or an explicit normal
};

struct LightWavePolygon {
    static constexpr uint32_t kNoSurface = 0xFFFFFFFFu;
    uint32_t surfaceTag = kNoSurface;  // index into the tag strings, from the "SURF" polygon tags
    uint32_t surface = kNoSurface;     // index into the object's surfaces, resolved from the tag
    uint32_t smoothingGroup = 0;
    uint32_t part = 0;
    float normal[3] = {0, 0, 0};  // zero for polygons with fewer than three points or no area
    uint32_t firstVertex = 0;     // into the layer's polygonVertices
    uint32_t vertexCount = 0;
};

// A per polygon-vertex normal given by the file ("VMAD" of type "NORM").
struct LightWaveVertexNormal {
    uint32_t point = 0;
    uint32_t polygon = 0;
    float normal[3] = {0, 0, 0};
};

// A per polygon-vertex texture coordinate ("VMAD" of type "TXUV"), overriding the point's.
struct LightWaveVertexUV {
    uint32_t point = 0;
    uint32_t polygon = 0;
    float uv[2] = {0, 0};
};

struct LightWaveLayer {
    std::vector<LightWavePoint> points;
    std::vector<LightWavePolygon> polygons;
    std::vector<LightWavePolygonVertex> polygonVertices;
    std::vector<LightWaveVertexNormal> explicitNormals;
    std::vector<LightWaveVertexUV> discontinuousUVs;
    bool hasUVs = false;
    bool hasBoundingBox = false;
    float boundingBox[6] = {0, 0, 0, 0, 0, 0};  // minimum x, y, z, maximum x, y, z

    const LightWavePolygonVertex* VerticesOf(const LightWavePolygon& polygon) const {
        return polygonVertices.data() + polygon.firstVertex;
    }
};

struct LightWaveSurface {
    std::string name;
    std::string source;
    float smoothingAngle = 0;  // radians; 0 = no smoothing
};

struct LightWaveObject {
    std::vector<LightWaveLayer> layers;
    std::vector<std::string> tags;
    std::vector<LightWaveSurface> surfaces;
};
