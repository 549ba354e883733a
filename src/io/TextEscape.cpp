/*
 * Escapes bytes below 0x20 and DEL as \xNN in uppercase hex, so a newline becomes \x0A; bytes from
 * 0x80 up pass through unchanged.
 */
#include "io/TextEscape.h"

std::string escapedText(const std::string& text) {
    static const char* const digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += digits[u >> 4];
            out += digits[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}
