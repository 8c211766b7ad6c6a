// Names from the phone or from a device, made safe to print.
//
// A name is a string of bytes that the phone (or the system, for a device) chose.
// Printed raw, it could move the cursor, clear the screen, set a window title, or
// make one entry look like two; bytes that are not UTF-8 garble the line. Every name
// the tool prints as text goes through printable(); JSON output carries json_text()
// and the raw bytes in hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo::cli {

// The length of the well-formed UTF-8 character at `text` (at most `left` bytes
// long): 1 to 4, or 0 when the bytes there are not one (a stray continuation byte,
// an overlong form, a surrogate, a value above U+10FFFF, or a cut-off sequence).
std::size_t utf8_character_length(const unsigned char* text, std::size_t left);

// `name` with every control character escaped, in the style of GNU ls's escape
// quoting: "\\" for a backslash; \a \b \t \n \v \f \r; other C0 characters and DEL in
// octal (ESC is \033); C1 characters (U+0080 to U+009F) as the octal of their two
// bytes (\302\233); bytes that are not UTF-8 in hex (\xe9). Everything else, UTF-8
// included, stays as it is.
std::string printable(const std::string& name);

// The text JSON output carries for `name`: valid UTF-8 exactly as it is (the JSON
// writer escapes control characters itself), each byte that is not UTF-8 as the four
// characters \xNN. The raw bytes are in hex_bytes().
std::string json_text(const std::string& name);

// JSON text as a JSON writer made it (valid UTF-8, C0 controls already escaped),
// with DEL and the C1 controls, which writers leave raw, escaped too (\u007f,
// \u009b): the same JSON value, safe on a terminal. They can only stand inside
// strings, where the escape means the same character.
std::string json_controls_escaped(const std::string& json);

// Every byte of `name` as two lower-case hex digits ("caf\xe9" -> "636166e9").
std::string hex_bytes(const std::string& name);

// True for data that is not text to show on a terminal: a NUL byte, a control
// character other than tab, line feed, carriage return, form feed, vertical tab and
// backspace (ESC included), DEL, a C1 character or bytes that are not UTF-8.
bool looks_binary(const std::uint8_t* data, std::size_t length);

}  // namespace lumo::cli
