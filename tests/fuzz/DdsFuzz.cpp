// libFuzzer target: any bytes given to the DDS reader must fail with a reason or produce a texture
// whose pixel memory matches its description exactly.
#include <cstdint>
#include <cstdlib>

#include "device/assets/DdsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextureImage texture;
    std::string error;
    if (!ReadDdsTexture(data, size, texture, error)) {
        if (error.empty() || !texture.pixels.empty()) std::abort();
        return 0;
    }
    if (texture.width == 0 || texture.height == 0 || texture.mipCount == 0) std::abort();
    if (texture.arraySize != 1 && texture.arraySize != 6) std::abort();
    if (texture.pixels.size() != texture.SliceBytes() * texture.arraySize) std::abort();
    // The last level of the last slice ends exactly at the end of the pixel memory.
    const uint32_t lastMip = texture.mipCount - 1;
    const uint64_t end = texture.SubresourceOffset(texture.arraySize - 1, lastMip) +
                         MipLevelBytes(texture.formatCode, texture.width, texture.height, lastMip);
    if (end != texture.pixels.size()) std::abort();
    return 0;
}
