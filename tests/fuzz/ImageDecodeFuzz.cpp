// libFuzzer target: any bytes given to the PNG, JPEG and TIFF decoders (chosen by the first byte)
// must fail with a reason or give an image whose pixel memory matches its size and layout, and whose
// mip chain then fills exactly the memory the decoder reserved for it.
#include <cstdint>
#include <cstdlib>

#include "device/assets/MipChain.h"
#include "platform/ImageDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    DecodedImage image;
    std::string error;
    bool ok = false;
    switch (data[0] % 3) {
        case 0: ok = DecodePngImage(data + 1, size - 1, image, error); break;
        case 1: ok = DecodeJpegImage(data + 1, size - 1, image, error); break;
        default: ok = DecodeTiffImage(data + 1, size - 1, image, error); break;
    }
    if (!ok) {
        if (error.empty() || !image.pixels.empty()) std::abort();
        return 0;
    }
    if (image.width == 0 || image.height == 0) std::abort();
    if (image.pixels.size() != size_t(image.width) * image.height * DecodedBytesPerPixel(image.layout)) std::abort();
    const size_t reserved = image.pixels.capacity();
    const uint8_t* memory = image.pixels.data();
    TextureImage texture = BuildMipChain(std::move(image));
    if (texture.formatCode == 0 || texture.pixels.size() != texture.SliceBytes()) std::abort();
    // The chain grew in place: no second copy of the image was made.
    if (texture.pixels.size() != reserved || texture.pixels.data() != memory) std::abort();
    return 0;
}
