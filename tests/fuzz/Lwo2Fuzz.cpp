// libFuzzer target: any bytes given to the LightWave reader must fail with a user-facing text or
// produce an object whose every index points inside it.
#include <cstdint>
#include <cstdlib>

#include "device/assets/LightWaveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LightWaveObject object;
    LightWaveReadError error;
    // A failed parse must explain itself and leave no partial layers behind.
    if (!ParseLightWaveObject(data, size, object, error)) {
        if (error.message.empty() || !object.layers.empty()) std::abort();
        return 0;
    }
    if (object.layers.empty()) std::abort();
    for (const LightWaveLayer& layer : object.layers) {
        for (const LightWavePolygon& polygon : layer.polygons) {
            // The sum is done in 64 bits so that a large first index cannot wrap around and pass
            // the bound.
            if (uint64_t(polygon.firstVertex) + polygon.vertexCount > layer.polygonVertices.size()) std::abort();
            // kNoSurface is the one value allowed outside the surface list.
            if (polygon.surface != LightWavePolygon::kNoSurface && polygon.surface >= object.surfaces.size()) std::abort();
            for (uint32_t i = 0; i < polygon.vertexCount; ++i)
                if (layer.VerticesOf(polygon)[i].point >= layer.points.size()) std::abort();
        }
        // Each point's list of polygons that use it must also stay inside the layer.
        for (const LightWavePoint& point : layer.points)
            for (uint32_t polygon : point.polygons)
                if (polygon >= layer.polygons.size()) std::abort();
        for (const LightWaveVertexNormal& entry : layer.explicitNormals)
            if (entry.point >= layer.points.size() || entry.polygon >= layer.polygons.size()) std::abort();
    }
    return 0;
}
