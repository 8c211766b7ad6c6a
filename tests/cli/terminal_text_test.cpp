// Names from the phone made safe to print, and JSON text safe on a terminal.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/terminal_text.h"

namespace lumo::cli {
namespace {

// Checks that untrusted bytes become text a terminal does not act on, for plain output and for
// JSON, and that binary data is told from text. Two helpers judge results independently of
// expected strings: this one walks the text character by character and fails at the first length
// of zero, the other looks for control characters. Fixed tables pin the exact escapes, while loops
// over byte values apply the helpers to names too many to list.
bool valid_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8_character_length(p + i, text.size() - i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// No byte that a terminal acts on: C0, DEL, and no C1 character.
bool inert(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 0x20
        // without this cast.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F, so C2 A0 passes. A C2 before an ASCII
        // byte would fail too, so the text should be valid UTF-8.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

TEST(TerminalText, ControlCharactersAndStrayBytesAreEscaped) {
    // Controls that are valid characters come out as short or octal escapes, bytes that are not
    // UTF-8 as \x and two hex digits. The backslash is doubled so that a name spelling out an
    // escape differs from one holding the real byte.
    const std::pair<std::string, std::string> cases[] = {
        {"config.bin", "config.bin"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},                     // UTF-8 stays
        {"\xf0\x9f\x98\x80 smile", "\xf0\x9f\x98\x80 smile"},  // four bytes too
        {"caf\xe9", "caf\\xe9"},                            // not UTF-8
        {"\x1b]0;title\x07", "\\033]0;title\\a"},           // a window title
        {"\x1b[2J", "\\033[2J"},                            // clear screen
        {"two\nlines", "two\\nlines"},
        {"\t\r\b\v\f", "\\t\\r\\b\\v\\f"},
        {std::string("nul\0byte", 8), "nul\\000byte"},
        {"del\x7f", "del\\177"},
        {"c1\xc2\x9b" "31m", "c1\\302\\23331m"},  // CSI as a C1 character
        {"nbsp\xc2\xa0", "nbsp\xc2\xa0"},         // U+00A0 is no control
        {"back\\slash", "back\\\\slash"},
        {"\xc0\xaf", "\\xc0\\xaf"},              // overlong "/"
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},     // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
        {"cut\xe2\x82", "cut\\xe2\\x82"},        // a character cut off
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(printable(name), shown) << shown;
}

TEST(TerminalText, EveryShortNamePrintsInertAndUnmistakable) {
    std::set<std::string> seen;
    std::size_t names = 0;
    auto check = [&](const std::string& name) {
        const std::string shown = printable(name);
        EXPECT_TRUE(valid_utf8(shown)) << shown;
        EXPECT_TRUE(inert(shown)) << shown;
        seen.insert(shown);
        ++names;
    };
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b) check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    // The set drops duplicates, so its size equals the 256 + 65536 = 65792 names only if each
    // prints differently.
    EXPECT_EQ(seen.size(), names) << "two names that print alike";
}

TEST(TerminalText, JsonCarriesUtf8AsItIsAndTheRawBytesInHex) {
    EXPECT_EQ(json_text("caf\xc3\xa9"), "caf\xc3\xa9");
    EXPECT_EQ(json_text("caf\xe9"), "caf\\xe9");
    EXPECT_EQ(json_text("a\nb\\"), "a\nb\\") << "the JSON writer escapes these itself";
    EXPECT_EQ(hex_bytes("caf\xe9"), "636166e9");
    EXPECT_EQ(hex_bytes(std::string("\0\xff", 2)), "00ff");

    // Whatever the bytes, the writer takes the text, and a reader gets it back.
    for (int a = 0; a < 256; ++a) {
        // Each byte value is tried after a letter and after C2: 0x9B is first a stray byte, then
        // the end of the C1 character C2 9B.
        const std::string name{'n', static_cast<char>(a), static_cast<char>(0xC2), static_cast<char>(a)};
        const nlohmann::json value = json_text(name);
        // By default dump throws on invalid UTF-8, so json_text must already have replaced stray
        // bytes. It also leaves DEL and C1 unescaped, which is why the second pass is needed.
        const std::string dumped = json_controls_escaped(value.dump());
        EXPECT_TRUE(inert(dumped)) << dumped;
        EXPECT_EQ(nlohmann::json::parse(dumped), value);
    }
}

TEST(TerminalText, JsonControlsEscapedOnlyTouchesDelAndC1) {
    const nlohmann::json value = {{"name", "x\x7f" "y\xc2\x9b" "z\xc2\xa9"}};
    EXPECT_EQ(json_controls_escaped(value.dump()), "{\"name\":\"x\\u007fy\\u009bz\xc2\xa9\"}");
}

TEST(TerminalText, BinaryDataIsToldFromText) {
    // Tab, line feed, carriage return, form feed, vertical tab and backspace count as text; NUL,
    // escape, DEL, C1 and malformed or cut-off UTF-8 make the data binary.
    const std::pair<std::string, bool> cases[] = {
        {"plain text\n\twith tabs\r\n", false},
        {"caf\xc3\xa9 \xe2\x82\xac\f\v\b", false},
        {"", false},
        {std::string("nul\0", 4), true},
        {"esc\x1b[31m", true},
        {"del\x7f", true},
        {"c1\xc2\x85", true},
        {"latin1 caf\xe9", true},
        {"cut\xe2\x82", true},
    };
    for (const auto& [data, binary] : cases)
        EXPECT_EQ(looks_binary(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), binary)
            << printable(data);
}

}  // namespace
}  // namespace lumo::cli
