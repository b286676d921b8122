#pragma once
// Full mip chains for decoded image files.
#include "device/assets/TextureImage.h"
#include "platform/DecodedImage.h"

// Format code of a decoded layout.
uint32_t FormatCodeOf(DecodedPixelLayout layout);

// Takes the decoded image and appends every level down to 1x1, each the box-filtered average of the
// level above. A level of odd size weighs each source texel by the area its footprint covers, so no
// row or column is dropped. Values are averaged as stored (sRGB-encoded data is not linearised).
TextureImage BuildMipChain(DecodedImage&& image);
