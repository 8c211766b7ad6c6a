// --exclude/--include patterns and entry paths (names from the phone) of arbitrary
// bytes, split at the first NUL: the filter answers without fault, a path with every
// byte escaped matches itself anchored, `**` matches every path, and a rule that
// cannot match leaves the answer of the rules after it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "efs/tree_filter.h"

using lumo::filter_rule;
using lumo::tree_filter;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string pattern = input.substr(0, split);
    std::string path = split == std::string::npos ? "" : input.substr(split + 1);
    // A relative path: no "/" first or last, no empty name.
    if (!path.empty() && (path.front() == '/' || path.back() == '/' || path.find("//") != std::string::npos)) return 0;

    for (const bool directory : {false, true}) {
        const bool excluded = tree_filter({{false, pattern}}).excludes(path, directory);
        if (tree_filter({{true, pattern}, {false, "**"}}).excludes(path, directory) == excluded && !path.empty())
            std::abort();  // an include of the same pattern decides the other way
        if (!path.empty() && !tree_filter({{false, "**"}}).excludes(path, directory)) std::abort();

        if (!path.empty() && path.find('\0') == std::string::npos) {
            std::string escaped = "/";
            for (const char c : path) {
                escaped += '\\';
                escaped += c;
            }
            if (!tree_filter({{false, escaped}}).excludes(path, directory)) std::abort();
        }
    }
    return 0;
}
