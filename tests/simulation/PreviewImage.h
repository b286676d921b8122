#pragma once
// A lit preview of the G-buffer (albedo under one light from the upper left, plus emitted light)
// for the pictures under docs/.
#include <algorithm>
#include <vector>

#include "common/Pictures.h"

// albedo, normal, emissive: RGBA floats of the three targets.
inline std::vector<uint8_t> LitPreview(const std::vector<float>& albedo, const std::vector<float>& normal,
                                       const std::vector<float>& emissive, size_t pixels) {
    std::vector<uint8_t> rgb(pixels * 3);
    const float light[3] = {-0.5f, 0.75f, -0.43f};
    for (size_t i = 0; i < pixels; ++i) {
        const size_t at = i * 4;
        const bool empty = normal[at + 3] >= 65000.0f;
        const float ndotl =
            std::max(0.0f, normal[at] * light[0] + normal[at + 1] * light[1] + normal[at + 2] * light[2]);
        for (int c = 0; c < 3; ++c) {
            const float background = 0.02f;
            const float surface = empty ? background : albedo[at + c] * (0.15f + 0.85f * ndotl);
            rgb[i * 3 + c] = EncodeSrgb8(surface + emissive[at + c]);
        }
    }
    return rgb;
}
