#pragma once
#include <cstdint>

// Packed sampler description, cached by the name hash of all 40 bytes; zero-fill first.
struct SamplerDesc {
    // packed: bits 0-4 filter index, 16-19 / 20-23 / 24-27 address mode U / V / W
    uint32_t packed;
    uint32_t reserved;
    float minLod;
    float maxLod;
    uint32_t maxAnisotropy;
    uint32_t comparison;  // Direct3D comparison function
    float border[4];
};
static_assert(sizeof(SamplerDesc) == 40);

namespace SamplerFilter {
constexpr uint32_t LinearMin = 1, LinearMag = 2, LinearMip = 4, Anisotropic = 8, Comparison = 16;
constexpr uint32_t Point = 0, Linear = LinearMin | LinearMag | LinearMip;
}  // namespace SamplerFilter

namespace SamplerAddress {
constexpr uint32_t Wrap = 0, Clamp = 1, Border = 2, Mirror = 3, MirrorOnce = 4;
constexpr uint32_t Pack(uint32_t u, uint32_t v, uint32_t w) { return (u << 16) | (v << 20) | (w << 24); }
}  // namespace SamplerAddress

// The description callers start from: minimum LOD -1e-37, maximum 1e37, anisotropy 8, never.
SamplerDesc DefaultSamplerDesc(uint32_t packed);
// Point filtering with wrapping.
SamplerDesc ImageSamplerDesc();
