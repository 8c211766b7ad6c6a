// Removing what a user names on the phone, as rm does, for every front end.
//
// What the path names is looked at by itself first (lstat, or where the phone has
// none, the type its directory reports): a file or a link is unlinked, a link and
// never what it points to; a directory is removed only when asked to be removed with
// everything below it, and then by a walk that never goes through a link
// (efs_mgr::remove_tree). The root directory is never removed unless the caller says
// so explicitly.
#pragma once

#include <string>

#include "efs/efs_mgr.h"

namespace lumo {

enum class removal_step {
    none,             // removed
    root,             // the path names "/" and the root was not allowed
    look,             // what the path names could not be looked at (missing: see missing())
    is_directory,     // a directory, and the removal was not recursive
    too_long,         // part of the tree lies beyond what a request can name: nothing removed
    too_deep,         // part of the tree lies deeper than a walk goes: nothing removed
    cut_short,        // the phone listed more than a walk takes in; what was read is removed
    not_all_removed,  // something below the directory refused to go; the directory stays
    remove,           // the unlink or the final rmdir was refused
};

struct removal_result {
    removal_step failed = removal_step::none;
    efs_mgr::outcome outcome;  // how the failing request went
    std::string path;          // the path the failure is about (for too_long, too_deep: that path)
    efs_entry_type type = entry_file;  // what the path named, once looked at
    // The path was not there to begin with (the phone said ENOENT when looked at).
    bool missing() const;
    explicit operator bool() const { return failed == removal_step::none; }
};

struct removal_options {
    bool recursive = false;   // a directory goes with everything below it
    bool allow_root = false;  // "/" may be emptied (its own removal is then the phone's to refuse)
};

removal_result remove_phone_entry(efs_mgr& mgr, const std::string& path, const removal_options& options);

// Why a removal failed, for the user: "No such file or directory (error 2)", "it lies
// deeper than 64 levels: /efs/a/.../z; nothing was removed", ... `shown_path` is the
// result's path as the front end shows it (escaped or not).
std::string removal_reason(const removal_result& result, const std::string& shown_path);

}  // namespace lumo
