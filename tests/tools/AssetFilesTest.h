#pragma once
// Reading the committed assets the way the player does.
#include <gtest/gtest.h>

#include <string>

#include "device/assets/TextureFile.h"
#include "device/assets/TextureImage.h"

inline std::string CommittedAsset(const std::string& relative) { return std::string(QUOLM_SOURCE_DIR) + "/" + relative; }

// The top level of an 8-bit RGBA texture file.
inline bool LoadRgba8(const std::string& relative, TextureImage& image) {
    std::string error;
    if (!LoadTextureImage(TextureFilePath(CommittedAsset(relative), true), image, error)) {
        ADD_FAILURE() << relative << ": " << error;
        return false;
    }
    if (image.formatCode != FormatCode::RGBA8) {
        ADD_FAILURE() << relative << " is not 8-bit RGBA (format " << image.formatCode << ")";
        return false;
    }
    return true;
}
