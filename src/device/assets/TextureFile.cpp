/*
 * Resolves and loads texture files. A path is classified by its extension and its bytes are read.
 * DDS data goes straight to the DDS reader, while JPEG, PNG and TIFF data are decoded and then
 * given a full mip chain by BuildMipChain.
 */
#include "device/assets/TextureFile.h"

#include <vector>

#include "device/assets/AssetFile.h"
#include "device/assets/DdsReader.h"
#include "device/assets/MipChain.h"
#include "platform/ImageDecoders.h"

const char* const kTextureFolder = "data//textures//";

std::string TextureFilePath(const std::string& path, bool literal) {
    // With literal false, "a.png" becomes kTextureFolder followed directly by "a.png"; no
    // separator is inserted.
    return literal ? path : kTextureFolder + path;
}

TextureFileKind TextureFileKindOf(const std::string& path) {
    // Only the text from the last dot on counts, so "a.b/c" yields ".b/c" and is unsupported. A
    // path with no dot is unsupported too.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return TextureFileKind::Unsupported;
    // Other tools write ".jpeg", ".tiff" and capitals; the four exact spellings keep their meaning.
    std::string extension = path.substr(dot);
    // Only ASCII letters are lowered, so ".PNG" matches while every other character is compared as
    // it is.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (extension == ".jpg" || extension == ".jpeg") return TextureFileKind::Jpeg;
    if (extension == ".png") return TextureFileKind::Png;
    if (extension == ".tif" || extension == ".tiff") return TextureFileKind::Tiff;
    if (extension == ".dds") return TextureFileKind::Dds;
    return TextureFileKind::Unsupported;
}

bool LoadTextureImage(const std::string& filePath, TextureImage& texture, std::string& error) {
    const TextureFileKind kind = TextureFileKindOf(filePath);
    if (kind == TextureFileKind::Unsupported) {
        error = "unsupported file extension";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!ReadAssetFile(filePath, bytes, error)) return false;
    // DDS files already hold their format and mips, so they skip decoding and mip building.
    if (kind == TextureFileKind::Dds) return ReadDdsTexture(bytes.data(), bytes.size(), texture, error);

    DecodedImage image;
    bool decoded = false;
    switch (kind) {
        case TextureFileKind::Jpeg: decoded = DecodeJpegImage(bytes.data(), bytes.size(), image, error); break;
        case TextureFileKind::Png: decoded = DecodePngImage(bytes.data(), bytes.size(), image, error); break;
        case TextureFileKind::Tiff: decoded = DecodeTiffImage(bytes.data(), bytes.size(), image, error); break;
        default: break;
    }
    if (!decoded) return false;
    // Frees the encoded file before the chain is built, so it is not held alongside the decoded
    // image while the mips are made.
    bytes = {};
    texture = BuildMipChain(std::move(image));
    return true;
}
