#pragma once
// From a texture path to a complete CPU texture: folder rule, extension rule, decoding, mip chain.
#include <string>

#include "device/assets/TextureImage.h"

enum class TextureFileKind { Unsupported, Jpeg, Png, Tiff, Dds };

// Folder that texture paths are relative to unless they are literal.
extern const char* const kTextureFolder;

// The file a texture path names: the texture folder followed by the path, or the path itself.
std::string TextureFilePath(const std::string& path, bool literal);

// Judged by the text from the last "." to the end, in any case: ".jpg" or ".jpeg", ".png", ".tif" or
// ".tiff", ".dds".
TextureFileKind TextureFileKindOf(const std::string& path);

// Reads and decodes the file at filePath (already resolved). JPEG, PNG and TIFF images get a full mip
// chain; DDS files are taken as stored. On failure, error holds a one-line reason.
bool LoadTextureImage(const std::string& filePath, TextureImage& texture, std::string& error);
