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

size_t CachedTextureCount();
// Destroys every cached texture; called at shutdown while the device still exists.
void ReleaseTextureCache();
