// The whole tree below a phone folder, read once for a backup, a comparison or a
// restore: one listing per folder, one readlink per link, nothing else. Entries are
// taken for what they are by themselves (the listing's own types, links never
// followed); what the filter leaves out is not listed, and an excluded folder is not
// walked into.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "efs/efs_mgr.h"
#include "efs/tree_entry.h"
#include "efs/tree_filter.h"

namespace lumo {

// Something the walk could not take in; the walk goes on past it.
struct tree_problem {
    enum class kind {
        folder_unreadable,  // a folder could not be listed: nothing below it is known
        link_unreadable,    // a link's text could not be read
        details_unknown,    // the phone gave no details of an entry (taken as it is)
        names_dropped,      // the phone listed `count` names no listing passes on
        too_deep,           // a folder deeper than a walk goes: not walked into
    };
    kind what = kind::folder_unreadable;
    std::string path;  // the phone path
    efs_mgr::outcome outcome;
    std::uint64_t count = 0;
};

struct phone_tree {
    tree_entries entries;  // each folder before what it holds, in the phone's order
    std::vector<tree_problem> problems;
    std::uint64_t files = 0, bytes = 0;  // the files listed and their sizes

    enum class stop {
        none,         // the whole tree was read
        top,          // the named folder could not be listed (stop_outcome)
        phone_lost,   // the phone stopped answering (stop_outcome), at stop_path
        interrupted,  // the caller asked to stop, before stop_path
        cut_short,    // the phone listed more than a listing or a walk takes in
                      // (efs_mgr::max_directory_entries, max_walk_entries), at stop_path
    };
    stop stopped = stop::none;
    efs_mgr::outcome stop_outcome;
    std::string stop_path;
};

// How a walk's listing of one folder went: whole (the names a listing passes on in
// `entries`, and mgr.last_listing().dropped tells how many it left out), refused (the
// phone refused, or the request could not be made: mgr.last_outcome() says why),
// phone_lost (no usable reply, also part-way through the listing), or cut_short (the
// phone listed more than a listing takes in).
enum class folder_listing { whole, refused, phone_lost, cut_short };
folder_listing list_whole_folder(efs_mgr& mgr, const std::string& dir, std::vector<efs_dir_entry>& entries);

// Reads the tree below `top` (a phone folder; a link the user names is listed as the
// folder it leads to). `stop_requested` is asked between folders.
phone_tree walk_phone_tree(efs_mgr& mgr, const std::string& top, const tree_filter& filter,
                           const std::function<bool()>& stop_requested = {});

// The words of a problem: "cannot list /efs/x: Permission denied (error 13)", ...;
// `shown_path` is its path as the front end shows it.
std::string describe(const tree_problem& problem, const std::string& shown_path);

}  // namespace lumo
