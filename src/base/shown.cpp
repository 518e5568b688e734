/*
 * Rewrites text byte by byte so that control characters become visible escapes.
 */
#include "base/shown.h"

#include <cstdio>

std::string text_shown(const std::string &text) {
    std::string out;
    // Unsigned, so UTF-8 bytes of 0x80 and up do not turn negative and fall under 32.
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 32 || c == 127) {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out;
}
