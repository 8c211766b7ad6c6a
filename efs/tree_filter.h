// Which entries of a tree a copy leaves out: --exclude and --include rules, as rsync
// reads them.
//
// The rules are tried in order and the first whose pattern matches decides (include:
// kept; exclude: left out); an entry no rule matches is kept. A pattern starting with
// "/" is anchored at the tree's top and must match the whole path below it; any other
// matches the end of the path on a component boundary (the last N components for some
// N), so a pattern without "/" matches an entry's name at any depth. A pattern ending
// in "/" matches folders only (the "/" is not part of the match). The wildcards are
// path_glob's: `*`, `?` and `[...]` stay within a name, `**` crosses folders.
//
// A walk asks about each entry before it looks at it, and never walks into a folder
// that is left out: what lies below it is left out with it, whatever the rules say of it.
#pragma once

#include <string>
#include <vector>

#include "efs/path_glob.h"

namespace lumo {

struct filter_rule {
    bool include = false;  // --include, else --exclude
    std::string pattern;
};

class tree_filter {
public:
    tree_filter() = default;
    explicit tree_filter(std::vector<filter_rule> rules);

    // No rules: nothing is left out.
    bool empty() const;
    // Whether the entry `relative` (its path below the tree's top, no leading "/",
    // components separated by "/": "nv/item_files/x") is left out.
    bool excludes(const std::string& relative, bool is_directory) const;
    const std::vector<filter_rule>& rules() const;

private:
    struct compiled_rule {
        bool include;
        bool anchored;          // the pattern started with "/"
        bool folders_only;      // the pattern ended in "/"
        path_glob glob;         // the pattern without either "/"
    };

    std::vector<filter_rule> rules_;
    std::vector<compiled_rule> compiled_;
};

}  // namespace lumo
