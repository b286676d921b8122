#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <zlib.h>

// Hash of shader parameter names and of the bytes of state descriptions: the standard reflected
// CRC-32 with its final XOR being 0xFFFFFFFE, i.e. the usual CRC with the lowest bit flipped.
inline uint32_t NameHash(const void* data, size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32_z(crc, static_cast<const Bytef*>(data), size);
    return static_cast<uint32_t>(crc) ^ 1u;
}

inline uint32_t NameHash(std::string_view name) { return NameHash(name.data(), name.size()); }
