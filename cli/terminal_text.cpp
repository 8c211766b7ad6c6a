/*
 * Checks byte strings for what a terminal cannot show as plain text, and rewrites them.
 * utf8_character_length is the common scanner: printable, json_text and looks_binary step by the
 * length it returns and handle 0 as one bad byte. json_controls_escaped and hex_bytes need no
 * scanner and go byte by byte. For JSON, json_text works on a name before the writer sees it and
 * json_controls_escaped on what the writer made.
 */
#include "cli/terminal_text.h"

#include <cstdio>

namespace lumo::cli {
namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
bool is_c1(const unsigned char* text, std::size_t length) {
    // The length must come from utf8_character_length, which has already made sure the second byte
    // is at least 80: C2 9B passes, C2 A0 does not.
    return length == 2 && text[0] == 0xC2 && text[1] <= 0x9F;
}

void append_format(std::string& out, const char* format, unsigned value) {
    char piece[8];
    std::snprintf(piece, sizeof piece, format, value);
    out += piece;
}

}  // namespace

std::size_t utf8_character_length(const unsigned char* text, std::size_t left) {
    if (left == 0) return 0;
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // no overlong forms
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        // Stray continuation bytes (80 to BF), C0 and C1, which could only begin overlong forms,
        // and F5 to FF.
        return 0;
    }
    // The length test comes first, so text[1] is not read past the end: E2 82 with two bytes left
    // gives 0.
    if (left < length || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!continuation(text[i])) return 0;
    return length;
}

std::string printable(const std::string& name) {
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = text[i];
        // The backslash is doubled so that a name holding a backslash and an n is told from one
        // holding a line feed.
        if (c < 0x20 || c == 0x7F || c == '\\') {
            switch (c) {
                case '\\': out += "\\\\"; break;
                case '\a': out += "\\a"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\v': out += "\\v"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default: append_format(out, "\\%03o", c);
            }
            ++i;
            continue;
        }
        const std::size_t length = utf8_character_length(text + i, size - i);
        if (length == 0) {
            append_format(out, "\\x%02x", c);
            // Only the bad byte is passed, so a good character right behind it survives: E2 41
            // becomes \xe2A.
            ++i;
        } else if (is_c1(text + i, length)) {
            append_format(out, "\\%03o", text[i]);
            append_format(out, "\\%03o", text[i + 1]);
            i += length;
        } else {
            out.append(name, i, length);
            i += length;
        }
    }
    return out;
}

std::string json_text(const std::string& name) {
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < size;) {
        const std::size_t length = utf8_character_length(text + i, size - i);
        if (length == 0) {
            append_format(out, "\\x%02x", text[i]);
            ++i;
        } else {
            out.append(name, i, length);
            i += length;
        }
    }
    return out;
}

std::string json_controls_escaped(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto c = static_cast<unsigned char>(json[i]);
        // A 0 past the end matches no C1 range, so a C2 in last place is copied.
        const auto next = i + 1 < json.size() ? static_cast<unsigned char>(json[i + 1]) : 0;
        if (c == 0x7F) {
            out += "\\u007f";
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            append_format(out, "\\u%04x", next);
            ++i;
        } else {
            out += json[i];
        }
    }
    return out;
}

std::string hex_bytes(const std::string& name) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * name.size());
    for (unsigned char c : name) {
        out += digits[c >> 4];
        out += digits[c & 0x0F];
    }
    return out;
}

bool looks_binary(const std::uint8_t* data, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        const std::uint8_t c = data[i];
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != '\b') return true;
            ++i;
            continue;
        }
        if (c == 0x7F) return true;
        const std::size_t n = utf8_character_length(data + i, length - i);
        // Data cut off inside its last character counts as binary too.
        if (n == 0 || is_c1(data + i, n)) return true;
        i += n;
    }
    return false;
}

}  // namespace lumo::cli
