// What a folder holds, to compare before and after: path below the folder ("/a/b")
// to contents, with "/" standing for a folder and "-> text" for a link (never followed).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "local_files.h"

namespace lumo::test {

using tree = std::map<std::string, std::vector<std::uint8_t>>;

inline tree tree_snapshot(const std::filesystem::path& root) {
    tree out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = "/" + e.path().lexically_relative(root).string();
        if (e.is_symlink()) {
            const std::string text = "-> " + std::filesystem::read_symlink(e.path()).string();
            out[rel] = std::vector<std::uint8_t>(text.begin(), text.end());
        } else {
            out[rel] = e.is_directory() ? std::vector<std::uint8_t>{'/'} : read_local(e.path());
        }
    }
    return out;
}

// True when `path` is `target` or lies below it; nothing is inside an empty target.
inline bool inside_target(const std::string& path, const std::string& target) {
    return !target.empty() && (path == target || path.rfind(target + "/", 0) == 0);
}

}  // namespace lumo::test
