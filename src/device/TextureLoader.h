#pragma once
// Texture files as immutable, shader-readable device textures, read once per path and kept for the
// life of the process.
#include <cstddef>
#include <string>

class GpuResource;

// The texture for path (under the texture folder unless literal), or null when the file is missing,
// has an extension other than ".jpg", ".jpeg", ".png", ".tif", ".tiff", ".dds" (in any case), or
// cannot be decoded; the reason is
// logged. Successful loads are cached by the name hash of path exactly as given, so a bare name and
// the same file given literally with its folder are two entries. Failures are not cached.
GpuResource* LoadTexture(const std::string& path, bool literal);

// Reads again every cached texture whose file is `file` (the same file however its path was
// given) and replaces its contents in place, so that whoever holds the texture draws the new
// picture. Returns how many were replaced; a file that cannot be read leaves them as they were,
// with the reason in error.
int ReloadCachedTextures(const std::string& file, std::string& error);

size_t CachedTextureCount();
// Destroys every cached texture; called at shutdown while the device still exists.
void ReleaseTextureCache();
