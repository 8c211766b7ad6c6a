// What the worker needs of the interface: the two panes it refills after a listing
// and a way to show the user a message.
//
// The worker calls these on its own thread. Implementations do their work on the
// interface thread and return once it is done (the worker waits); the interface
// thread never waits for the worker, so this cannot deadlock.
#pragma once

#include <string>
#include <vector>

#include "efs/efs_types.h"
#include "worker/efs_requests.h"

namespace lumo {

class tree_pane {
public:
    virtual ~tree_pane() = default;
    // Replaces the node's children by the directories among `entries` and expands it.
    // A node that no longer exists is left alone.
    virtual void PopulateChildren(tree_item_id item, const std::vector<efs_dir_entry>& entries) = 0;
};

class list_pane {
public:
    virtual ~list_pane() = default;
    // Replaces all rows by `entries`, the listing of the phone directory `path`; the
    // pane builds the phone paths of its rows from that directory.
    virtual void FillFromEntries(const std::string& path, const std::vector<efs_dir_entry>& entries) = 0;
};

class message_box_host {
public:
    virtual ~message_box_host() = default;
    // Shows `text` with an OK button and returns once the user has dismissed it.
    virtual void show_message(const std::string& text) = 0;
};

// Process-wide references, set by the panes (or a front end) when they are created
// and cleared when they go. Null means nobody is listening.
void set_tree_pane(tree_pane* pane);
void set_list_pane(list_pane* pane);
void set_message_box_host(message_box_host* host);
tree_pane* current_tree_pane();
list_pane* current_list_pane();
message_box_host* current_message_box_host();

}  // namespace lumo
