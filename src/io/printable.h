// Texts of the input as messages quote them: control characters (a NUL
// byte, an escape sequence, a line end) are shown as \xNN, so that a quoted
// text can neither cut a one-line message short nor act on the terminal.
#pragma once

#include <string>

// keepTabs: tabs stay as they are (the reader's messages keep them).
std::string printableText(const std::string& text, bool keepTabs = false);
