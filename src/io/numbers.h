// Conversion of the integer and real texts of problem files, prompts and
// command-line arguments.
#pragma once

#include <cstdint>
#include <string>

// A whole text as an integer: an optional sign, then decimal digits, or
// hexadecimal digits after "$", "x", "X", "0x" or "0X". False when the text
// is anything else (empty, a letter, a trailing blank, digits missing).
// Values beyond the 64-bit range saturate.
bool parseWholeInteger(const std::string& text, int64_t& value);

// The leading number of a command-line argument, converted without any
// check: an optional sign and decimal digits, or hexadecimal digits after
// "$" or "0x"; conversion stops at the first other character, and a text
// that does not begin with a number gives 0. Clamped to 32 bits.
int32_t integerArgument(const char* text);

// The leading real number of an argument: sign, digits, fraction, exponent;
// 0 when the text does not begin with a number.
double realArgument(const char* text);
