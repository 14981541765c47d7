// The integer syntax shared by the problem file and the cycle-time prompt
// accepts decimal and the hexadecimal forms users of older tools write
// ("$1F", "0x1F", "x1F"). Values saturate instead of wrapping, so a huge
// number is seen as huge by every range check that follows.
#include "io/numbers.h"

#include <cstdlib>
#include <string>

namespace {

constexpr int64_t saturated = INT64_MAX / 2;

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Accumulates digits of the given base from text[pos]; returns the number
// of digits taken.
size_t takeDigits(const std::string& text, size_t pos, int base, int64_t& value) {
    size_t taken = 0;
    value = 0;
    while (pos + taken < text.size()) {
        const int d = hexDigit(text[pos + taken]);
        if (d < 0 || d >= base) break;
        value = value > (saturated - d) / base ? saturated : value * base + d;
        ++taken;
    }
    return taken;
}

// Length of the hexadecimal prefix at pos ("$", "x", "X", "0x", "0X"), 0 if none.
size_t hexPrefix(const std::string& text, size_t pos, bool allowBareX) {
    if (pos >= text.size()) return 0;
    const char ch = text[pos];
    if (ch == '$') return 1;
    if (allowBareX && (ch == 'x' || ch == 'X')) return 1;
    if (ch == '0' && pos + 1 < text.size() && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) return 2;
    return 0;
}

// Reads the integer at the start of text: an optional sign, then digits in
// the base its prefix gives. Returns the number of characters it used.
size_t leadingInteger(const std::string& text, bool allowBareX, int64_t& value) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    const size_t prefix = hexPrefix(text, pos, allowBareX);
    pos += prefix;
    int64_t magnitude = 0;
    const size_t taken = takeDigits(text, pos, prefix > 0 ? 16 : 10, magnitude);
    value = negative ? -magnitude : magnitude;
    return taken == 0 ? 0 : pos + taken;
}

}  // namespace

bool parseWholeInteger(const std::string& text, int64_t& value) {
    int64_t read = 0;
    if (text.empty() || leadingInteger(text, true, read) != text.size()) return false;
    value = read;
    return true;
}

int32_t integerArgument(const char* text) {
    int64_t value = 0;
    leadingInteger(std::string(text), false, value);
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    return static_cast<int32_t>(value);
}

double realArgument(const char* text) {
    // Take the longest prefix of the plain decimal form and let strtod
    // convert just that, so that "inf", "nan" or hexadecimal floats are not
    // accepted as numbers.
    const std::string s(text);
    size_t pos = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
    size_t digits = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') { ++pos; ++digits; }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') { ++pos; ++digits; }
    }
    if (digits == 0) return 0.0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        size_t e = pos + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        size_t expDigits = 0;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') { ++e; ++expDigits; }
        if (expDigits > 0) pos = e;
    }
    return std::strtod(s.substr(0, pos).c_str(), nullptr);
}
