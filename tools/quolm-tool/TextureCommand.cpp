// quolm-tool texture: loads a texture file the way the player does (literal path) and describes it.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "ToolCommand.h"
#include "device/assets/TextureFile.h"

namespace {

// Takes exactly one path and prints one line of JSON describing it. Bad usage returns 2, and a
// load failure returns 1 with the loader's error on standard error.
int Texture(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: quolm-tool texture FILE\n");
        return 2;
    }
    TextureImage texture;
    std::string error;
    if (!LoadTextureImage(TextureFilePath(args[0], true), texture, error)) {
        std::fprintf(stderr, "texture: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    // ordered_json keeps insertion order, so the keys always appear as format, width, height,
    // mips, arraySize.
    nlohmann::ordered_json json;
    json["format"] = texture.formatCode;
    json["width"] = texture.width;
    json["height"] = texture.height;
    json["mips"] = texture.mipCount;
    json["arraySize"] = texture.arraySize;
    std::cout << json.dump() << "\n";
    return 0;
}

ToolCommandRegistrar texture({"texture", "FILE", "load a texture as the player would; print its format code, size, mips, slices", "",
                              Texture});

}  // namespace
