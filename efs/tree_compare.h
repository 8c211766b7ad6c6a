// What differs between a backup and the phone's tree, for `diff` and for a restore,
// which writes only what this finds.
//
// The phone's tree is walked once (walk_phone_tree); entries are matched by path. A
// folder only on one side is one difference, its contents are not listed. Of an entry
// on both sides: a different type is one difference; files whose sizes differ have
// different contents, and files of the same size are read from the phone and their
// SHA-256 compared with the backup's; permission bits are compared where both sides
// know them; links compare their text, never what it leads to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/backup_source.h"
#include "efs/efs_mgr.h"
#include "efs/file_copies.h"
#include "efs/phone_tree.h"
#include "efs/tree_observer.h"

namespace lumo {

struct tree_difference {
    enum class kind {
        only_on_phone,   // the phone has it, the backup does not
        only_in_backup,  // the backup has it, the phone does not
        type,            // a file, folder or link on one side is another kind on the other
        contents,        // two files of different bytes
        mode,            // different permission bits
        link_target,     // two links holding different text
    };
    std::string path;          // below the compared folder
    std::vector<kind> kinds;   // only_on_phone, only_in_backup and type stand alone
    tree_entry backup, phone;  // each side's entry, where it has one

    bool has(kind k) const;
};

// The name of a kind, for JSON: "only_on_phone", "contents", ...
const char* difference_name(tree_difference::kind kind);

// A line for the user: "only on the phone: efs/new.txt", "contents differ, mode differs
// (0644 in the backup, 0600 on the phone): efs/a.bin"; `shown_path` is the path as the
// front end shows it.
std::string describe(const tree_difference& difference, const std::string& shown_path);

// A comparison tells its observer the totals of the files it will read from the phone
// (those of the backup's size), and each read.
using compare_observer = tree_observer;

struct compare_result {
    std::vector<tree_difference> differences;  // in the backup's order, then the phone's
    std::vector<tree_problem> problems;        // what the phone's walk could not take in
    // Phone files that could not be read to be compared: not known to be the same.
    struct unread {
        std::string path;  // below the compared folder
        copy_result read;
    };
    std::vector<unread> unreadable;
    std::uint64_t same = 0;  // entries found the same on both sides
    // The compared folder is not on the phone (with missing_top_is_empty): everything
    // the backup holds is only in the backup.
    bool top_missing = false;

    using stop = phone_tree::stop;
    stop stopped = stop::none;
    efs_mgr::outcome stop_outcome;
    std::string stop_path;
    explicit operator bool() const { return stopped == stop::none; }
};

// Compares the backup's entries with the tree below `phone_dir` (the same filter
// applied to both). A `phone_dir` the phone does not have stops the comparison (as a
// folder that cannot be listed), unless `missing_top_is_empty`: then it is an empty
// tree, as a restore that will make it sees it.
compare_result compare_with_phone_tree(efs_mgr& mgr, const backup_contents& backup, const std::string& phone_dir,
                                       const tree_filter& filter, compare_observer& observer,
                                       bool missing_top_is_empty = false);

}  // namespace lumo
