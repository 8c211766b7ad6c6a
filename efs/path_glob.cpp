#include "efs/path_glob.h"

#include <algorithm>
#include <utility>

namespace lumo {
namespace {

// Reads the class that starts after the "[" at `at`; on success `at` ends after its "]".
// A "[" with no closing "]" is no class (false), and then stands for itself.
bool read_class(const std::string& pattern, std::size_t& at, std::bitset<256>& members) {
    std::size_t i = at;
    bool negated = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negated = true;
        ++i;
    }
    std::bitset<256> set;
    bool first = true;
    // One member's byte, "\" taking the next byte as it is.
    const auto member_at = [&pattern](std::size_t& j) {
        if (pattern[j] == '\\' && j + 1 < pattern.size()) ++j;
        return static_cast<unsigned char>(pattern[j++]);
    };
    while (i < pattern.size()) {
        if (pattern[i] == ']' && !first) {
            if (negated) set.flip();
            members = set;
            at = i + 1;
            return true;
        }
        first = false;
        const unsigned char low = member_at(i);
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            ++i;
            const unsigned char high = member_at(i);
            for (unsigned value = low; value <= high; ++value) set.set(value);  // empty when high < low
        } else {
            set.set(low);
        }
    }
    return false;
}

}  // namespace

path_glob::path_glob(const std::string& pattern) {
    for (std::size_t at = 0; at < pattern.size();) {
        token t;
        const char c = pattern[at++];
        if (c == '*') {
            t.what = token::kind::star;
            if (at < pattern.size() && pattern[at] == '*') {
                t.what = token::kind::double_star;
                ++at;
            }
        } else if (c == '?') {
            t.what = token::kind::any_byte;
        } else if (c == '[' && read_class(pattern, at, t.members)) {
            t.what = token::kind::byte_class;
        } else if (c == '\\' && at < pattern.size()) {
            t.byte = static_cast<unsigned char>(pattern[at++]);
        } else {
            t.byte = static_cast<unsigned char>(c);
        }
        tokens_.push_back(t);
    }
}

bool path_glob::matches_whole(const std::string& path) const {
    std::vector<char> starts(path.size() + 1, 0);
    starts[0] = 1;
    return matches_from(path, std::move(starts));
}

bool path_glob::matches_end(const std::string& path) const {
    std::vector<char> starts(path.size() + 1, 0);
    starts[0] = 1;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '/') starts[i + 1] = 1;
    return matches_from(path, std::move(starts));
}

// All positions the tokens may have reached are followed at once, token by token, so a
// pattern full of stars costs its length times the path's, never more.
bool path_glob::matches_from(const std::string& path, std::vector<char> reachable) const {
    const std::size_t size = path.size();
    std::vector<char> next(size + 1);
    for (const token& t : tokens_) {
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        if (t.what == token::kind::star || t.what == token::kind::double_star) {
            bool running = false;
            for (std::size_t i = 0; i <= size; ++i) {
                running = running || reachable[i];
                next[i] = running;
                any = any || running;
                if (i < size && path[i] == '/' && t.what == token::kind::star) running = false;
            }
        } else {
            for (std::size_t i = 0; i < size; ++i) {
                if (!reachable[i]) continue;
                const unsigned char byte = static_cast<unsigned char>(path[i]);
                bool takes = false;
                switch (t.what) {
                    case token::kind::byte: takes = byte == t.byte; break;
                    case token::kind::any_byte: takes = byte != '/'; break;
                    case token::kind::byte_class: takes = byte != '/' && t.members[byte]; break;
                    default: break;
                }
                if (takes) next[i + 1] = any = true;
            }
        }
        if (!any) return false;
        reachable.swap(next);
    }
    return reachable[size] != 0;
}

}  // namespace lumo
