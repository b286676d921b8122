#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text forms of archive values: how integer and float nodes stored as strings are read, and how
// floats are printed when a float node is read as a string.

// Leading whitespace, optional sign, "0x"/"0X" hexadecimal or decimal digits; stops at the first
// non-digit (its position goes to *end). No digits give 0; overflow wraps to 32 bits.
int32_t ParseIntegerText(std::string_view text, size_t* end = nullptr);
// Also accepts the "1.#Inf" and "1.#QNAN" forms; characters after the number are ignored.
float ParseFloatText(std::string_view text);
// "1.#Inf"/"1.#QNAN" (with "-" for a set sign bit), "%.8e" outside [1, 2097152), else "%.8f".
std::string FloatToText(float value);
bool IsArchiveSpace(char c);
