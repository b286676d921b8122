/*
 * Reads integer and float text by scanning characters directly, handing only a float's digits to
 * strtof, and prints floats. The float reader and printer share the "1.#Inf" and "1.#QNAN"
 * spellings, with the sign carried as the float's sign bit.
 */
#include "document/ArchiveText.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

bool IsArchiveSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a + 32);
        if (b >= 'A' && b <= 'Z') b = char(b + 32);
        if (a != b) return false;
    }
    return true;
}
}  // namespace

int32_t ParseIntegerText(std::string_view text, size_t* end) {
    size_t i = 0;
    while (i < text.size() && IsArchiveSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        i += 2;
        for (int d; i < text.size() && (d = HexDigit(text[i])) >= 0; ++i) value = value * 16u + uint32_t(d);
    } else {
        for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10u + uint32_t(text[i] - '0');
    }
    if (end) *end = i;
    // Digits wrap in uint32_t and negation is unsigned, so "-2147483648" gives INT32_MIN and
    // "-0x10" gives -16 without signed overflow.
    return int32_t(negative ? 0u - value : value);
}

float ParseFloatText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsArchiveSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // This scan only locates a possible "#" suffix: in "1.#Inf" it stops at "#".
    const size_t numberStart = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
    }
    if (i < text.size() && text[i] == 'e') {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
    }
    const uint32_t sign = negative ? 0x80000000u : 0u;
    if (i < text.size() && text[i] == '#') {
        std::string_view special = text.substr(i + 1);
        if (StartsWithIgnoreCase(special, "Inf")) return std::bit_cast<float>(0x7F800000u | sign);
        // QNAN sets every exponent and mantissa bit.
        if (StartsWithIgnoreCase(special, "QNAN")) return std::bit_cast<float>(0x7FFFFFFFu | sign);
    }
    // strtof gets the text after the sign, and the sign bit is ORed in afterwards, so "-0" yields
    // negative zero. Text with no number yields +0 even after a minus.
    std::string number(text.substr(numberStart));
    char* stop = nullptr;
    float value = std::strtof(number.c_str(), &stop);
    if (stop == number.c_str()) return 0.0f;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(value) | sign);
}

std::string FloatToText(float value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    uint32_t exponent = (bits >> 23) & 0xFF;
    std::string text = (bits & 0x80000000u) ? "-" : "";
    if (exponent == 0xFF) return text + ((bits & 0x7FFFFF) ? "1.#QNAN" : "1.#Inf");
    char buffer[64];
    // Biased exponents 127 to 147 are magnitudes in [1, 2097152): 3.5 prints "3.50000000" and 0.5
    // prints "5.00000000e-01". snprintf prints the sign itself; text is used only for the
    // non-finite forms.
    std::snprintf(buffer, sizeof buffer, (exponent < 127 || exponent > 147) ? "%.8e" : "%.8f", double(value));
    return buffer;
}
