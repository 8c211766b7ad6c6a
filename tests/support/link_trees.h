// Phone trees with links in them, one table for every front end that walks, copies or
// removes: each tree names the entry a command is aimed at, and a test checks the whole
// phone tree afterwards (nothing outside the target may change, a link's target least).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tree_snapshot.h"

namespace lumo::test {

struct tree_entry_spec {
    enum class kind { file, folder, link };
    kind what;
    std::string path;     // phone path
    std::string content;  // a file's bytes, a link's text
    mode_t mode = 0;      // permission bits of a file or folder; 0: the default
};

struct link_tree {
    const char* name;
    std::vector<tree_entry_spec> entries;
    std::string target;  // the entry the command is aimed at
};

inline void PrintTo(const link_tree& t, std::ostream* out) { *out << t.name; }

// Files that lie outside every target and must survive any command aimed at it.
inline std::vector<tree_entry_spec> bystanders() {
    using k = tree_entry_spec::kind;
    return {
        {k::folder, "/nv", "", 0},
        {k::folder, "/nv/item_files", "", 0},
        {k::file, "/nv/item_files/rfnv", "calibration", 0600},
        {k::file, "/nv/item_files/keys", "secret", 0600},
        {k::file, "/efs/beside", "next door", 0644},
        {k::file, "/root.cfg", "top", 0644},
    };
}

inline std::vector<link_tree> link_trees() {
    using k = tree_entry_spec::kind;
    const auto with = [](std::vector<tree_entry_spec> own) {
        std::vector<tree_entry_spec> all = bystanders();
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    return {
        {"link_to_a_file", with({{k::link, "/efs/cfg", "../nv/item_files/rfnv", 0}}), "/efs/cfg"},
        {"link_to_a_folder", with({{k::link, "/efs/shortcut", "../nv/item_files", 0}}), "/efs/shortcut"},
        {"folder_holding_up_link",
         with({{k::folder, "/efs/dir", "", 0}, {k::file, "/efs/dir/a", "a", 0644}, {k::link, "/efs/dir/up", "..", 0}}),
         "/efs/dir"},
        {"folder_holding_dangling_link",
         with({{k::folder, "/efs/dir", "", 0}, {k::link, "/efs/dir/dead", "/nowhere/at/all", 0},
               {k::file, "/efs/dir/b", "b", 0755}}),
         "/efs/dir"},
        {"folder_holding_link_loop",
         with({{k::folder, "/efs/dir", "", 0}, {k::link, "/efs/dir/a", "b", 0}, {k::link, "/efs/dir/b", "a", 0}}),
         "/efs/dir"},
        {"folder_holding_link_out_of_the_tree",
         with({{k::folder, "/efs/dir", "", 0},
               {k::folder, "/efs/dir/sub", "", 0750},
               {k::file, "/efs/dir/sub/f", "f", 0600},
               {k::link, "/efs/dir/sub/nv", "/nv/item_files", 0},
               {k::link, "/efs/dir/rel", "../../nv", 0}}),
         "/efs/dir"},
    };
}

// The trees whose target is a folder: where a tree copy or a folder's removal starts.
inline std::vector<link_tree> folder_link_trees() {
    std::vector<link_tree> out;
    for (const link_tree& tree : link_trees())
        for (const tree_entry_spec& e : tree.entries)
            if (e.path == tree.target && e.what == tree_entry_spec::kind::folder) out.push_back(tree);
    return out;
}

// Makes the tree's entries in the host folder `root` that stands for the phone's "/".
inline void build_link_tree(const std::filesystem::path& root, const link_tree& tree) {
    namespace fs = std::filesystem;
    for (const tree_entry_spec& e : tree.entries) {
        const fs::path at = root / e.path.substr(1);
        fs::create_directories(at.parent_path());
        switch (e.what) {
            case tree_entry_spec::kind::folder: fs::create_directories(at); break;
            case tree_entry_spec::kind::file:
                write_local(at, std::vector<std::uint8_t>(e.content.begin(), e.content.end()));
                break;
            case tree_entry_spec::kind::link: fs::create_symlink(e.content, at); break;
        }
        if (e.mode && e.what != tree_entry_spec::kind::link) ::chmod(at.c_str(), e.mode);
    }
}

// Each entry's permission bits (links left out), to compare before and after.
inline std::map<std::string, mode_t> mode_snapshot(const std::filesystem::path& root) {
    std::map<std::string, mode_t> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        out["/" + e.path().lexically_relative(root).string()] = st.st_mode & 07777;
    }
    return out;
}

// The part of a snapshot at and below `target`, with paths made relative to it ("" for
// the target itself).
inline tree subtree(const tree& whole, const std::string& target) {
    tree out;
    for (const auto& [path, data] : whole)
        if (inside_target(path, target)) out[path.substr(target.size())] = data;
    return out;
}

}  // namespace lumo::test
