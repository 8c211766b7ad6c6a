// Request records posted to the worker thread.
//
// The poster allocates a record with new, fills it and posts it; from then on it
// belongs to the worker, which deletes it after the request's handler returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "efs/efs_types.h"

namespace lumo {

class message_window;

// Opaque name of a node of the directory tree pane. The node may be gone by the time
// the request runs; the pane looks the id up and ignores ids it no longer knows.
using tree_item_id = std::uint64_t;

struct efs_list_request {
    std::string path;          // phone directory to list
    tree_item_id tree_item{};  // node whose children the listing replaces
};

// A directory the user named (the address bar): listed into the list pane and into
// the tree's node of that path. The tree may not show it yet: `ancestors` are the
// directories, from the top down, whose listings give the tree the nodes on the way
// to it; they are listed first, and fill only the tree.
struct efs_list_path_request {
    std::string path;
    std::vector<std::string> ancestors;
};

struct efs_put_request {
    std::string phone_path;  // destination on the phone
    std::string local_path;  // source on the PC
    std::int32_t open_flags = efs_open_write_create_truncate;
    std::int32_t mode = efs_new_file_mode;
    message_window* notify_window = nullptr;  // receives the progress messages
    // An existing phone file is replaced only once the user agrees
    // (user_host::confirm_replace); otherwise it is replaced without asking.
    bool ask_before_replacing = false;
};

struct efs_get_request {
    std::string phone_path;  // source on the phone
    std::string local_path;  // destination on the PC
    message_window* notify_window = nullptr;
};

struct efs_space_request {
    std::string path;                         // measured file system
    message_window* notify_window = nullptr;  // sent WM_EFS_SPACE_INFO
};

struct efs_stat_request {
    std::string path;  // the entry to describe, to the user host (show_properties)
};

struct efs_rename_request {
    std::string old_path;  // the entry to rename
    std::string new_path;  // its new path, in the same directory
};

// WM_EFS_REMOVE_FILE, WM_EFS_MAKE_DIR and WM_EFS_REMOVE_TREE carry a
// `new std::string(path)`.

}  // namespace lumo
