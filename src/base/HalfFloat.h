#pragma once
// IEEE 754 half precision (the storage of 16-bit float textures) and the sRGB transfer curve, for
// decoders that widen 16-bit images and for mip chains built from them.
#include <cmath>
#include <cstdint>
#include <cstring>

// Rounds to nearest even; out-of-range values become infinity, NaN stays NaN.
inline uint16_t HalfFromFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude >= 0x7F800000) return sign | (magnitude > 0x7F800000 ? 0x7E00 : 0x7C00);
    if (magnitude >= 0x477FF000) return sign | 0x7C00;  // rounds past the largest half, 65504
    if (magnitude < 0x38800000) {
        // Subnormal half: the value in units of 2^-24, rounded to nearest even.
        if (magnitude < 0x33000000) return sign;
        const uint32_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
        const int shift = 126 - static_cast<int>(magnitude >> 23);
        const uint32_t result = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), half = 1u << (shift - 1);
        return sign | static_cast<uint16_t>(result + (rest > half || (rest == half && (result & 1))));
    }
    const uint32_t rebased = magnitude - 0x38000000;  // exponent bias 127 → 15
    const uint32_t result = rebased >> 13, rest = rebased & 0x1FFF;
    return sign | static_cast<uint16_t>(result + (rest > 0x1000 || (rest == 0x1000 && (result & 1))));
}

inline float FloatFromHalf(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000 | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else {
        const float value = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -value : value;
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// sRGB-encoded value in [0, 1] to linear light.
inline float LinearFromSrgb(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}
