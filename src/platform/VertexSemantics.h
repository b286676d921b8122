#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The semantic field (bits 0-4) of a vertex element code, shared by vertex layouts and by the
// translator that binds vertex-shader inputs to them.
//   1 POSITION, 2 NORMAL, 3 TANGENT, 4 BLENDINDICES, 5 BLENDWEIGHT, 6 BINORMAL,
//   8-11 COLOR0-3, 16-23 TEXCOORD0-7, 24-31 WORLD0-7; 0, 7 and 12-15 are not semantics.

inline bool IsVertexSemanticCode(uint32_t code) {
    return (code >= 1 && code <= 6) || (code >= 8 && code <= 11) || (code >= 16 && code <= 31);
}

// Base name and index of a valid code ("COLOR" and 2 for 10).
inline const char* VertexSemanticBaseName(uint32_t code, uint32_t* index) {
    static const char* const kFixed[] = {"", "POSITION", "NORMAL", "TANGENT", "BLENDINDICES", "BLENDWEIGHT", "BINORMAL"};
    if (code >= 1 && code <= 6) {
        *index = 0;
        return kFixed[code];
    }
    if (code >= 8 && code <= 11) {
        *index = code - 8;
        return "COLOR";
    }
    if (code >= 16 && code <= 23) {
        *index = code - 16;
        return "TEXCOORD";
    }
    *index = code - 24;
    return "WORLD";
}

// The name as written after the colon in HLSL: "POSITION", "COLOR0", "TEXCOORD3", "WORLD7".
inline std::string VertexSemanticName(uint32_t code) {
    uint32_t index = 0;
    std::string name = VertexSemanticBaseName(code, &index);
    if (code >= 8) name += static_cast<char>('0' + index);
    return name;
}

// Code of an HLSL semantic (case-insensitive, a missing index is 0); 0 when it is none of them.
inline uint32_t VertexSemanticCode(std::string_view semantic) {
    std::string upper;
    for (char c : semantic) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    size_t digits = upper.size();
    while (digits > 0 && upper[digits - 1] >= '0' && upper[digits - 1] <= '9') --digits;
    std::string base = upper.substr(0, digits);
    uint32_t index = 0;
    if (digits < upper.size()) {
        if (upper.size() - digits > 2) return 0;
        index = static_cast<uint32_t>(std::stoul(upper.substr(digits)));
    }
    struct Entry {
        const char* name;
        uint32_t first;
        uint32_t count;
    };
    static const Entry kEntries[] = {{"POSITION", 1, 1}, {"NORMAL", 2, 1},   {"TANGENT", 3, 1},  {"BLENDINDICES", 4, 1},
                                     {"BLENDWEIGHT", 5, 1}, {"BINORMAL", 6, 1}, {"COLOR", 8, 4}, {"TEXCOORD", 16, 8},
                                     {"WORLD", 24, 8}};
    for (const Entry& e : kEntries)
        if (base == e.name) return index < e.count ? e.first + index : 0;
    return 0;
}
