// One entry of a whole tree, as a backup, a comparison and a restore see it: the same
// record whether it was read from the phone, from a backup archive or from a folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/efs_types.h"

namespace lumo {

struct tree_entry {
    // The path below the tree's top, components joined by "/" ("nv/item_files/x"); each
    // component is a usable entry name (no "", ".", ".." and no "/").
    std::string path;
    efs_entry_type type = entry_file;
    // The permission bits (07777), when known.
    std::int32_t permissions = 0;
    bool permissions_known = false;
    std::uint64_t size = 0;  // files
    std::int64_t mtime = 0;
    std::string link_target;  // links: the text the link holds, never followed
    std::string sha256;       // files: the hex digest of the contents, where known
};

// The entries of a tree, each folder before what it holds.
using tree_entries = std::vector<tree_entry>;

// Whether `relative` can name an entry below a tree's top: one or more usable names
// joined by single "/", no leading or trailing "/". Anything else (an archive member
// "../../x", "/etc/passwd", "a//b") would lead out of the tree or means nothing.
bool usable_relative_path(const std::string& relative);

// The depth of a relative path: 1 for "a", 2 for "a/b".
std::size_t path_depth(const std::string& relative);

// Whether `path` lies inside the folder `folder` (both relative, "" is the top).
bool lies_below(const std::string& path, const std::string& folder);

// "/efs" + "a/b" -> "/efs/a/b"; "/" + "a" -> "/a"; `relative` "" gives `top` itself.
std::string phone_path_below(const std::string& top, const std::string& relative);

}  // namespace lumo
