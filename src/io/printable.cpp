/*
 * Copies the text byte by byte, escaping control bytes; bytes from 0x80 up pass unchanged, so
 * UTF-8 survives.
 */
#include "io/printable.h"

#include <cstdio>

std::string printableText(const std::string& text, bool keepTabs) {
    std::string shown;
    for (const char ch : text) {
        // Where char is signed, bytes from 0x80 up would otherwise compare below the blank and be
        // escaped.
        const unsigned char code = static_cast<unsigned char>(ch);
        if ((code < ' ' && !(keepTabs && ch == '\t')) || code == 0x7f) {
            // Four characters plus the terminating NUL: byte 27 gives \x1b.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", code);
            shown += escaped;
        } else {
            shown.push_back(ch);
        }
    }
    return shown;
}
