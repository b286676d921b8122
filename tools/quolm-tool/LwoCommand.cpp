// quolm-tool lwo: reads a LightWave object and lists its layers, tags and surfaces.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "ToolCommand.h"
#include "device/assets/LightWaveReader.h"

namespace {

int Lwo(const std::vector<std::string>& args) {
    // Exactly one argument, the file; anything else gets the usage line and status 2.
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: quolm-tool lwo FILE\n");
        return 2;
    }
    LightWaveObject object;
    LightWaveReadError error;
    // Both the reader's message and its detail are printed.
    if (!ReadLightWaveObject(args[0], object, error)) {
        std::fprintf(stderr, "lwo: %s: %s (%s)\n", args[0].c_str(), error.message.c_str(), error.detail.c_str());
        return 1;
    }
    // ordered_json keeps keys in insertion order, so each entry prints as written.
    nlohmann::ordered_json json;
    json["layers"] = nlohmann::ordered_json::array();
    for (const LightWaveLayer& layer : object.layers) {
        nlohmann::ordered_json entry;
        entry["points"] = layer.points.size();
        entry["polygons"] = layer.polygons.size();
        entry["explicitNormals"] = layer.explicitNormals.size();
        // The six floats are written only when the layer records a box.
        if (layer.hasBoundingBox) entry["boundingBox"] = std::vector<float>(layer.boundingBox, layer.boundingBox + 6);
        json["layers"].push_back(entry);
    }
    json["tags"] = object.tags;
    json["surfaces"] = nlohmann::ordered_json::array();
    for (const LightWaveSurface& surface : object.surfaces)
        json["surfaces"].push_back({{"name", surface.name}, {"source", surface.source}, {"smoothingAngle", surface.smoothingAngle}});
    // The whole result is one JSON line.
    std::cout << json.dump() << "\n";
    return 0;
}

// Registered with no option text; the command has no options.
ToolCommandRegistrar lwo({"lwo", "FILE", "read a LightWave object; list its layers, tags and surfaces", "", Lwo});

}  // namespace
