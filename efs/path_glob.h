// A glob over "/"-separated paths of bytes: `*` matches any run of bytes but "/", `**`
// any run including "/", `?` one byte but "/", `[...]` one byte of a class (`!` or `^`
// first negates it, `a-z` is a range of byte values, `]` first is a member, a class
// never matches "/"), `\` takes the next byte as it is. Anything else matches itself.
// No locale: bytes are compared as unsigned values, names need not be UTF-8.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo {

class path_glob {
public:
    explicit path_glob(const std::string& pattern);

    // Whether the glob matches all of `path`.
    bool matches_whole(const std::string& path) const;
    // Whether it matches the end of `path` starting on a component boundary: the last N
    // components for some N ("b/c" matches "a/b/c", not "a/xb/c").
    bool matches_end(const std::string& path) const;

private:
    struct token {
        enum class kind : std::uint8_t { byte, any_byte, byte_class, star, double_star };
        kind what = kind::byte;
        unsigned char byte = 0;     // kind::byte
        std::bitset<256> members;  // kind::byte_class, negation already applied
    };

    // Whether the tokens lead from one of the positions in `starts` to the end of `path`.
    bool matches_from(const std::string& path, std::vector<char> reachable) const;

    std::vector<token> tokens_;
};

}  // namespace lumo
